# Registry wrappers, system information and special folders.
set(_system ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_system}/registry_ex.cc
  ${_system}/sys_info.cc
  ${_system}/special_folder.cc)
list(APPEND FOUNDATION_TESTS
  ${_system}/registry_ex_test.cc
  ${_system}/sys_info_test.cc
  ${_system}/special_folder_test.cc)
