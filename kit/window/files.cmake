list(APPEND KIT_SOURCES window/swindow.cc window/swindow_attrs.cc window/swindow_layout.cc window/swindow_paint.cc window/controls.cc)
list(APPEND KIT_TESTS window/swindow_test.cc)
