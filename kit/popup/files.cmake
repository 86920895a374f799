list(APPEND KIT_SOURCES popup/simple_wnd.cc popup/menu_placement.cc popup/menu_loop.cc popup/menu_core.cc popup/menu_core_track.cc popup/smenuex.cc popup/smenuex_paint.cc popup/smessagebox.cc popup/folder_dialog.cc)
list(APPEND KIT_TESTS popup/simple_wnd_test.cc popup/smenuex_test.cc popup/smessagebox_test.cc popup/folder_dialog_test.cc)
