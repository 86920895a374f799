# The program's controls and named values, the required-resource check, the maker's resource
# module stand-in and the checks over the whole compiled bundle.
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_bn ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME shell_bundle SOURCES ${_bn}/program_controls.cc ${_bn}/required_resources.cc
  PUBLIC_LIBS shell_tray_bar ui_lists ui_dialogs ui_images ui_motions ui_menu ui_web kit)

# The stand-in "ZtBLL.dll": the maker's resources (no UI defaults of its own) in a module that
# exports nothing but its bundle. Built in its own folder, to be placed beside the program.
add_library(ztbll_stand_in MODULE)
kit_add_resources(TARGET ztbll_stand_in INDEX ${PROJECT_SOURCE_DIR}/resources/maker/uires.idx
                  FUNCTION maker_resource_bundle EXPORT)
set_target_properties(ztbll_stand_in PROPERTIES OUTPUT_NAME ZtBLL PREFIX "" SUFFIX ".dll"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ztbll CXX_VISIBILITY_PRESET hidden)
target_link_options(ztbll_stand_in PRIVATE -Wl,--version-script=${_bn}/ztbll_exports.map)
set_property(TARGET ztbll_stand_in APPEND PROPERTY LINK_DEPENDS ${_bn}/ztbll_exports.map)
brevalo_warnings(ztbll_stand_in)

brevalo_test(NAME shell_bundle_tests LABEL shell
  SOURCES ${_bn}/program_controls_test.cc ${_bn}/required_resources_test.cc ${_bn}/bundle_integrity_test.cc
          ${_bn}/layout_widgets_test.cc
  LIBS shell_bundle ui_theme ui_resources kit_test_support)
if(TARGET shell_bundle_tests)
  kit_add_resources(TARGET shell_bundle_tests INDEX ${_bn}/testdata/values/uires.idx FUNCTION shell_values_fixture)
  kit_add_resources(TARGET shell_bundle_tests INDEX ${_bn}/testdata/without_logo/uires.idx
                    FUNCTION shell_without_logo_fixture)
  # The program's own provider finds the bundle in the program's dynamic symbols.
  set_target_properties(shell_bundle_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(shell_bundle_tests)
  add_dependencies(shell_bundle_tests ztbll_stand_in)
  target_compile_definitions(shell_bundle_tests PRIVATE ZTBLL_MODULE="$<TARGET_FILE:ztbll_stand_in>"
                             BUNDLE_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/bundle_shots")
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/bundle_shots)
endif()
