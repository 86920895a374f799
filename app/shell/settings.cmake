# Start-up settings: the identity migration and the interface language.
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_st ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME shell_settings
  SOURCES ${_st}/folder_copy.cc ${_st}/identity_migration.cc ${_st}/language_tables.cc ${_st}/language_bootstrap.cc
  PUBLIC_LIBS online ui_theme foundation)
# Outside the unity files: its "using namespace platform" would reach the files after it.
set_source_files_properties(${_st}/identity_migration.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The language fixtures are bundles the cases add as they need.
brevalo_test(NAME shell_settings_tests LABEL shell
  SOURCES ${_st}/folder_copy_test.cc ${_st}/identity_migration_test.cc ${_st}/language_tables_test.cc
          ${_st}/language_bootstrap_test.cc
  LIBS shell_settings kit_test_support)
if(TARGET shell_settings_tests)
  kit_add_resources(TARGET shell_settings_tests INDEX ${_st}/testdata/lang_program/uires.idx
                    FUNCTION shell_lang_program)
  kit_add_resources(TARGET shell_settings_tests INDEX ${_st}/testdata/lang_shared/uires.idx FUNCTION shell_lang_shared)
  set_target_properties(shell_settings_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(shell_settings_tests)
endif()
