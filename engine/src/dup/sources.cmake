# Duplicate scan (mode 2): pure stages, the pipeline over them, the runner, and the byte
# comparison the clean pass makes before removing a duplicate.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_stages.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_compare.cc
  ${CMAKE_CURRENT_LIST_DIR}/sample_key_text.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_stages_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_compare_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_lists_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sample_key_text_test.cc)
list(APPEND ENGINE_THREADED_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_pipeline_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_reach_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_scan_test.cc)
# In a binary of its own: it measures the whole process's peak.
list(APPEND ENGINE_MEMORY_TESTS ${CMAKE_CURRENT_LIST_DIR}/duplicate_memory_test.cc)

# What a cached rescan opens and writes, seen with strace on the driver (tools/sncli); the test
# reports itself skipped until the driver is built.
if(BREVALO_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME engine_dup_rescan_driver
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/dup_rescan_driver_test.py
                     ${CMAKE_BINARY_DIR}/tools/sncli)
    set_tests_properties(engine_dup_rescan_driver PROPERTIES LABELS engine SKIP_RETURN_CODE 77 TIMEOUT 300
                         ENVIRONMENT "TZ=Europe/Kyiv")
  endif()
endif()
