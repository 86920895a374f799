list(APPEND KIT_SOURCES host/host_backend.cc host/tooltip.cc host/shostwnd.cc host/shostwnd_fade.cc host/shostdialog.cc host/tooltip_core.cc host/default_tooltip.cc)
list(APPEND KIT_TESTS host/shostwnd_test.cc host/shostdialog_test.cc)
