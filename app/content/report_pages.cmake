# The Report pages around the report lists: binder and row count, footer summary, select all,
# large-file filters, sorting, duplicate preview, the host's report commands and the result views.
target_sources(content_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/report_pages.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_lists.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_footer.cc)
target_link_libraries(content_host PUBLIC ui_motions)

brevalo_test(NAME content_report_pages_tests LABEL content THREADED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/report_pages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/report_pages_flow_test.cc
    ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS content_testing sessions_testing report_icons_testing kit_test_support ui_theme ui_resources)
if(TARGET content_report_pages_tests)
  kit_copy_runtime_files(content_report_pages_tests)
  kit_add_resources(TARGET content_report_pages_tests INDEX ${CMAKE_CURRENT_LIST_DIR}/testdata/report_pages_uires.idx
                    FUNCTION content_host_fixture)
endif()
