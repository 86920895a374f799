# The column header with proportional widths and the multi-column list with multi-selection.
set(_lists ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_lists
  SOURCES ${_lists}/header_ctrl_ex.cc ${_lists}/mc_list_adapter_ex.cc ${_lists}/mc_listview_ex.cc
          ${_lists}/mc_listview_input.cc ${_lists}/mc_listview_paint.cc
          ${_lists}/mc_listview_rows.cc ${_lists}/register_lists.cc
  PUBLIC_LIBS kit)
brevalo_test(NAME ui_lists_tests LABEL ui
  SOURCES ${_lists}/header_ctrl_ex_test.cc ${_lists}/mc_listview_ex_test.cc
  LIBS ui_lists kit_test_support)
if(TARGET ui_lists_tests)
  kit_copy_runtime_files(ui_lists_tests)
endif()
