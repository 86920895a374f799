list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/clean_pass.cc
  ${CMAKE_CURRENT_LIST_DIR}/guarded_removal.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/clean_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/removal_api.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/clean_order_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/clean_pass_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/duplicate_clean_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/guarded_removal_test.cc)
list(APPEND ENGINE_THREADED_TESTS ${CMAKE_CURRENT_LIST_DIR}/clean_pass_threads_test.cc)
