# Module switching and stop, and the probe flow (the UI probe document and the "SARNOVEL_" test
# hooks' tasks): part of the host library.
target_sources(content_host PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/module_switch.cc
  ${CMAKE_CURRENT_LIST_DIR}/probe_hooks.cc
  ${CMAKE_CURRENT_LIST_DIR}/probe_hook_tasks.cc
  ${CMAKE_CURRENT_LIST_DIR}/ui_probe.cc
  ${CMAKE_CURRENT_LIST_DIR}/probe_flow.cc
  ${CMAKE_CURRENT_LIST_DIR}/host_probe.cc)
target_link_libraries(content_host PUBLIC ui_motions)

brevalo_test(NAME content_switching_tests LABEL content THREADED
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ui_probe_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/probe_flow_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/switching_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/probe_hooks_test.cc
    ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS content_testing sessions_testing kit_test_support ui_theme ui_resources)
if(TARGET content_switching_tests)
  kit_copy_runtime_files(content_switching_tests)
  kit_add_resources(TARGET content_switching_tests INDEX ${CMAKE_CURRENT_LIST_DIR}/testdata/flows_uires.idx
                    FUNCTION content_host_fixture)
endif()
