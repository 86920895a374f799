# The scan and clean flows of the file modules and the report views they fill: part of the
# host library, over the report rows' adapters.
target_sources(content_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flow_texts.cc
  ${CMAKE_CURRENT_LIST_DIR}/host_questions.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_build.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_views.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_flow.cc
  ${CMAKE_CURRENT_LIST_DIR}/clean_flow.cc)
target_link_libraries(content_host PUBLIC report_rows report_duplicates online)

brevalo_test(NAME content_flow_tests LABEL content THREADED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/flows_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/clean_flow_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/scan_flow_test.cc
    ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS content_testing sessions_testing kit_test_support ui_theme ui_resources)
if(TARGET content_flow_tests)
  kit_copy_runtime_files(content_flow_tests)
  kit_add_resources(TARGET content_flow_tests INDEX ${CMAKE_CURRENT_LIST_DIR}/testdata/flows_uires.idx
                    FUNCTION content_host_fixture)
endif()
