# Child processes and named pipes, folder and disk helpers, system utilities and the
# crash-dump module loader.
set(_os ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_os}/child_process.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${_os}/child_process_test.cc)
list(APPEND FOUNDATION_SOURCES
  ${_os}/disk_helpers.cc)
list(APPEND FOUNDATION_TESTS
  ${_os}/disk_helpers_test.cc)
list(APPEND FOUNDATION_SOURCES
  ${_os}/system_utils.cc)
list(APPEND FOUNDATION_TESTS
  ${_os}/system_utils_test.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${_os}/semaphore_retry_test.cc)
list(APPEND FOUNDATION_SOURCES
  ${_os}/program_module.cc
  ${_os}/dornquil_dll.cc)
list(APPEND FOUNDATION_LIBS ${CMAKE_DL_LIBS})
if(BREVALO_BUILD_TESTS)
  # Stand-ins for the crash-dump module, one per outcome, each under the module's real name.
  set(_dornquil_kinds ok 1 no_export 2 null 3)
  set(_dornquil_defs)
  while(_dornquil_kinds)
    list(POP_FRONT _dornquil_kinds _name _kind)
    add_library(dornquil_test_${_name} MODULE ${_os}/dornquil_test_modules/dornquil_module.c)
    target_compile_definitions(dornquil_test_${_name} PRIVATE DORNQUIL_KIND=${_kind})
    string(TOUPPER ${_name} _upper)
    list(APPEND _dornquil_defs DORNQUIL_TEST_${_upper}="$<TARGET_FILE:dornquil_test_${_name}>")
  endwhile()
  brevalo_test(NAME foundation_module_loader_tests LABEL foundation SOURCES ${_os}/dornquil_dll_test.cc
               LIBS foundation)
  target_compile_definitions(foundation_module_loader_tests PRIVATE ${_dornquil_defs})
  add_dependencies(foundation_module_loader_tests dornquil_test_ok dornquil_test_no_export dornquil_test_null)
endif()
