list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/recycle_bin.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/recycle_api.cc)
list(APPEND ENGINE_TESTS ${CMAKE_CURRENT_LIST_DIR}/recycle_bin_test.cc)
