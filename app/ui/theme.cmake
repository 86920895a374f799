# Display scale, theme names and styles, the global resources and the language packages.
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_th ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_theme
  SOURCES ${_th}/dpi_scale.cc ${_th}/theme_names.cc ${_th}/resource_loading.cc ${_th}/language_packages.cc
  PUBLIC_LIBS kit)

# The fixture bundle is the test program's own resources (what CreateExeResProvider finds);
# the language fixtures are a second bundle the cases add as they need.
brevalo_test(NAME ui_theme_tests LABEL ui
  SOURCES ${_th}/dpi_scale_test.cc ${_th}/theme_names_test.cc ${_th}/resource_loading_test.cc
          ${_th}/language_packages_test.cc
  LIBS ui_theme kit_test_support)
if(TARGET ui_theme_tests)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/theme/uires.idx FUNCTION ui_theme_fixture EXPORT)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/lang_program/uires.idx FUNCTION ui_lang_program)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/lang_shared/uires.idx FUNCTION ui_lang_shared)
  # CreateExeResProvider looks the bundle up in the program's dynamic symbols.
  set_target_properties(ui_theme_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(ui_theme_tests)
endif()
