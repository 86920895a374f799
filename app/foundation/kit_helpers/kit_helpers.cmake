# What the foundation offers on the window kit: the process start state, images between the
# decoder, our image object and kit bitmaps, text measuring and control helpers.
set(_kh ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_kh}/start_state.cc
  ${_kh}/gp_bitmap.cc
  ${_kh}/image_helpers.cc
  ${_kh}/text_measure.cc
  ${_kh}/control_helpers.cc
  ${_kh}/rich_edit_helpers.cc)
list(APPEND FOUNDATION_LIBS kit)
# Outside the unity files: glib's TRUE and FALSE macros break the window types of files after them.
set_source_files_properties(${_kh}/image_helpers.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

brevalo_test(NAME foundation_kit_tests LABEL foundation
  SOURCES
    ${_kh}/start_state_test.cc
    ${_kh}/image_helpers_test.cc
    ${_kh}/text_measure_test.cc
    ${_kh}/control_helpers_test.cc
    ${_kh}/rich_edit_helpers_test.cc
  LIBS foundation kit_test_support)
if(TARGET foundation_kit_tests)
  include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
  kit_add_resources(TARGET foundation_kit_tests INDEX ${_kh}/testdata/widget_names/uires.idx
                    FUNCTION foundation_widget_names_bundle)
  kit_copy_runtime_files(foundation_kit_tests)
endif()
