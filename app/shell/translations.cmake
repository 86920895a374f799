# The shipped translations: every language's PO files checked against the templates, the
# language table and the sources (the pofilter report goes into the test log).
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_tr ${CMAKE_CURRENT_LIST_DIR})
if(BREVALO_BUILD_TESTS)
  add_test(NAME shell_translations COMMAND Python3::Interpreter ${_tr}/translations_test.py)
  set_tests_properties(shell_translations PROPERTIES LABELS shell)
endif()

# The same through the real kit at start-up: texts, glyphs, fit at 100 % and pictures of the
# main screens in every language (kept in translation_shots/, listed in the test log).
brevalo_test(NAME shell_translations_tests LABEL shell SOURCES ${_tr}/translations_kit_test.cc
  ${_tr}/start_pages_layout_test.cc
  LIBS shell_bundle shell_main_window shell_settings report_rows ui_tip ui_dialogs ui_menu ui_theme ui_resources kit_test_support
       platform_test_support)
if(TARGET shell_translations_tests)
  set_target_properties(shell_translations_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(shell_translations_tests)
  add_dependencies(shell_translations_tests ztbll_stand_in)
  target_compile_definitions(shell_translations_tests PRIVATE ZTBLL_MODULE="$<TARGET_FILE:ztbll_stand_in>"
    UI_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources" TRANSLATION_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/translation_shots"
    FIT_FIXTURE="${_tr}/testdata/fit_check_fixture.xml")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/translation_shots)
endif()
