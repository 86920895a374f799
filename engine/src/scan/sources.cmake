list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/owned_request.cc
  ${CMAKE_CURRENT_LIST_DIR}/product_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_rows.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_hold.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_progress.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_runner.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_pool.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/owned_request_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/product_scan_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/report_rows_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_progress_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_pool_test.cc)
list(APPEND ENGINE_THREADED_TESTS ${CMAKE_CURRENT_LIST_DIR}/product_scan_threads_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_pool_threads_test.cc)
list(APPEND ENGINE_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/scan_harness.cc ${CMAKE_CURRENT_LIST_DIR}/test_runner.cc)
