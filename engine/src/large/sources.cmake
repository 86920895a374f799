# Large-file scan (mode 1) and the walk it shares with the duplicate scan.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/large_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_walk.cc)
list(APPEND ENGINE_TESTS ${CMAKE_CURRENT_LIST_DIR}/large_scan_test.cc ${CMAKE_CURRENT_LIST_DIR}/scan_walk_test.cc)
