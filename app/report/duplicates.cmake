# The duplicate report on the kit's tree view: the grouped tree adapter, the duplicate adapter
# with its member list, and the sort popup of the report pages.
set(_dups ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME report_duplicates
  SOURCES ${_dups}/tree_report_adapter.cc ${_dups}/duplicate_report_adapter.cc ${_dups}/sort_popup_controller.cc
  PUBLIC_LIBS report_rows report_groups report_icons sessions kit)

brevalo_test(NAME report_duplicates_tests LABEL report
  SOURCES ${_dups}/duplicate_report_adapter_test.cc ${_dups}/sort_popup_controller_test.cc
  LIBS report_duplicates report_icons_testing ui_theme ui_resources kit_test_support)
if(TARGET report_duplicates_tests)
  set_target_properties(report_duplicates_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(report_duplicates_tests)
endif()

# A real duplicate scan, the keep-one checks and a real clean.
brevalo_test(NAME report_duplicates_clean_tests LABEL report THREADED
  SOURCES ${_dups}/duplicate_clean_test.cc
  LIBS report_duplicates sessions_testing)
