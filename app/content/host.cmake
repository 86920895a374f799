# The host itself: page states and page loading, the UI task queue, the host's lifetime.
brevalo_library(NAME content_host SOURCES
  page_state.cc
  ui_task_queue.cc
  virus_worker_config.cc
  virus_db_texts.cc
  page_host.cc
  scan_request.cc
  page_clean_update.cc
  page_scan_update.cc
  page_sessions.cc
  page_commit.cc
  host_services.cc
  host_tasks.cc
  host_lifetime.cc
  content_host.cc
  content_commands.cc
  PUBLIC_LIBS kit sessions virus_client virus_db virus_db_downloader online platform_ui platform_core Threads::Threads)

if(BREVALO_BUILD_TESTS)
  # testing/ lays out a program folder with the virus worker, its certificates and the test
  # signature database, for the host's tests and those of the flows built on it.
  brevalo_library(NAME content_testing SOURCES
    testing/test_program_folder.cc
    ${PROJECT_SOURCE_DIR}/virus_worker/test/test_database.cc
    PUBLIC_LIBS content_host platform_test_support)
  add_dependencies(content_testing Sarnovel.VirusWorker.Native)
  target_compile_definitions(content_testing PRIVATE
    VIRUS_WORKER_PROGRAM="$<TARGET_FILE:Sarnovel.VirusWorker.Native>"
    JUNK_RULES_FILE="${PROJECT_SOURCE_DIR}/resources/package/junkfileconfig.xml")
endif()

include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
brevalo_test(NAME content_host_tests LABEL content THREADED
  SOURCES
    page_state_test.cc
    ui_task_queue_test.cc
    page_commit_test.cc
    page_host_test.cc
    host_lifetime_test.cc
    report_builder_test.cc
    page_sessions_test.cc
    ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS content_testing sessions_testing kit_test_support ui_theme ui_resources)
if(TARGET content_host_tests)
  kit_copy_runtime_files(content_host_tests)
  kit_add_resources(TARGET content_host_tests INDEX ${CMAKE_CURRENT_SOURCE_DIR}/testdata/host/uires.idx
                    FUNCTION content_host_fixture)
endif()
