# The column header with proportional widths and the multi-column list with multi-selection.
brevalo_library(NAME ui_lists
  SOURCES header_ctrl_ex.cc mc_list_adapter_ex.cc mc_listview_ex.cc mc_listview_input.cc mc_listview_paint.cc
          mc_listview_rows.cc register_lists.cc
  PUBLIC_LIBS kit)
brevalo_test(NAME ui_lists_tests LABEL ui
  SOURCES header_ctrl_ex_test.cc mc_listview_ex_test.cc
  LIBS ui_lists kit_test_support)
if(TARGET ui_lists_tests)
  kit_copy_runtime_files(ui_lists_tests)
endif()
