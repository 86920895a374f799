list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/session.cc
  ${CMAKE_CURRENT_LIST_DIR}/session_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/session_clean.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/session_api.cc)
list(APPEND ENGINE_TESTS ${CMAKE_CURRENT_LIST_DIR}/session_test.cc)
list(APPEND ENGINE_THREADED_TESTS ${CMAKE_CURRENT_LIST_DIR}/session_threads_test.cc)
