list(APPEND KIT_SOURCES view/adapter.cc view/item_locator.cc view/item_panel.cc view/view_panel.cc
     view/slistview.cc view/streeview.cc view/scombobox.cc view/register_views.cc)
list(APPEND KIT_TESTS view/item_locator_test.cc view/slistview_test.cc view/streeview_test.cc view/scombobox_test.cc view/row_pixels_test.cc)
