# Duplicate scan (mode 2): pure stages, the pipeline over them, the runner, and the byte
# comparison the clean pass makes before removing a duplicate.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_pipeline.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_stages.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_compare.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_stages_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_compare_test.cc)
list(APPEND ENGINE_THREADED_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_pipeline_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_scan_test.cc)
