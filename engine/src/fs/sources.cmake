list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_filters.cc
  ${CMAKE_CURRENT_LIST_DIR}/full_path.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/protected_roots.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_roots.cc
  ${CMAKE_CURRENT_LIST_DIR}/walk.cc
  ${CMAKE_CURRENT_LIST_DIR}/wildcard.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/enumeration_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/filter_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/../api/path_api.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/file_filters_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/full_path_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_text_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/protected_roots_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan_roots_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/walk_test.cc)
