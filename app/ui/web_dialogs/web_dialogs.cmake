# The web dialogs: the dialog, the load watch of its pages and the functions pages call.
set(_wd ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_web_dialogs
  SOURCES ${_wd}/web_load_watch.cc ${_wd}/web_page_functions.cc ${_wd}/web_dialog_frame.cc ${_wd}/web_dialog.cc
  PUBLIC_LIBS ui_web ui_dialogs online foundation)

# The cases share the trace log in the program folder and read it back: one at a time.
brevalo_test(NAME ui_web_dialogs_tests LABEL ui THREADED RESOURCE_LOCK wke-close-log
  SOURCES ${_wd}/web_load_watch_test.cc ${_wd}/web_dialog_test.cc ${_wd}/../testing/tsan_suppressions.cc
    ${PROJECT_SOURCE_DIR}/app/online/http_test_fixture.cc
  LIBS ui_web_dialogs ui_resources online_testing platform_test_support kit_test_support)
if(TARGET ui_web_dialogs_tests)
  kit_add_resources(TARGET ui_web_dialogs_tests INDEX ${_wd}/../testdata/dialogs/uires.idx FUNCTION ui_dialogs_fixture)
  kit_copy_runtime_files(ui_web_dialogs_tests)
  target_compile_definitions(ui_web_dialogs_tests PRIVATE WKE_ENGINE_DIR="$<TARGET_FILE_DIR:wke_engine>")
endif()
