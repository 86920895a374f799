# Registry wrappers, system information and special folders.
set(_system ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_system}/registry_ex.cc
  ${_system}/sys_info.cc
  ${_system}/special_folder.cc)
# Outside the unity files: its "using namespace platform" would reach the files after it.
set_source_files_properties(${_system}/registry_ex.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
list(APPEND FOUNDATION_TESTS
  ${_system}/registry_ex_test.cc
  ${_system}/sys_info_test.cc
  ${_system}/special_folder_test.cc)
