list(APPEND KIT_SOURCES popup/simple_wnd.cc)
list(APPEND KIT_TESTS popup/simple_wnd_test.cc)
