# The older web dialog and its page bridge, over the web dialog's layout and frame steps; the
# tests run the real engine on file pages.
set(_wke_ex ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_wke_ex
  SOURCES ${_wke_ex}/js_base.cc ${_wke_ex}/dlg_wke_ex.cc
  PUBLIC_LIBS ui_web_dialogs ui_dialogs foundation kit)

brevalo_test(NAME ui_wke_ex_tests LABEL ui THREADED
  SOURCES ${_wke_ex}/dlg_wke_ex_test.cc ${_wke_ex}/../testing/tsan_suppressions.cc
  LIBS ui_wke_ex ui_resources platform_test_support kit_test_support)
if(TARGET ui_wke_ex_tests)
  kit_add_resources(TARGET ui_wke_ex_tests INDEX ${_wke_ex}/../testdata/dialogs/uires.idx FUNCTION ui_dialogs_fixture)
  kit_copy_runtime_files(ui_wke_ex_tests)
  target_compile_definitions(ui_wke_ex_tests PRIVATE WKE_ENGINE_DIR="$<TARGET_FILE_DIR:wke_engine>")
endif()
