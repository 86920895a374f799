# The Start pages' scan folders, the virus page's database and engine flow and the status line:
# part of the host library.
target_sources(content_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/scan_folder_flow.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_folder_buttons.cc
  ${CMAKE_CURRENT_LIST_DIR}/status_views.cc
  ${CMAKE_CURRENT_LIST_DIR}/virus_flow.cc)
target_link_libraries(content_host PUBLIC ui_motions)

brevalo_test(NAME content_pages_tests LABEL content THREADED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/virus_pages_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/scan_folder_flow_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/virus_flow_test.cc
    ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS content_testing sessions_testing virus_testing kit_test_support ui_theme ui_resources)
if(TARGET content_pages_tests)
  kit_copy_runtime_files(content_pages_tests)
  kit_add_resources(TARGET content_pages_tests INDEX ${CMAKE_CURRENT_LIST_DIR}/testdata/pages_uires.idx
                    FUNCTION content_host_fixture)
endif()
