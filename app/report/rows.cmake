# Report rows on the kit's virtual views: the row templates' binding, the list adapters of the
# large-file and threat reports, and the junk report's flat tree list.
set(_rows ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME report_rows
  SOURCES ${_rows}/report_row_binding.cc ${_rows}/list_report_adapter.cc ${_rows}/junk_report_adapter.cc
  PUBLIC_LIBS report_groups report_icons virus_report ui_motions foundation kit)

brevalo_test(NAME report_rows_tests LABEL report
  SOURCES ${_rows}/report_row_binding_test.cc ${_rows}/report_adapters_test.cc
  LIBS report_rows report_icons_testing ui_theme ui_resources kit_test_support)
if(TARGET report_rows_tests)
  set_target_properties(report_rows_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(report_rows_tests)
endif()
