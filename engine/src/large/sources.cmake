# Large-file scan (mode 1) and the walk and filters the file scans reach the disk through.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/large_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_files.cc)
list(APPEND ENGINE_TESTS ${CMAKE_CURRENT_LIST_DIR}/large_scan_test.cc)
list(APPEND ENGINE_TEST_SUPPORT
  ${CMAKE_CURRENT_LIST_DIR}/scan_test_util.cc
  ${CMAKE_CURRENT_LIST_DIR}/test_walk.cc)
