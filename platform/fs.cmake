list(APPEND PLATFORM_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fs/access_acl.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/checked_removal.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/directory.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/display_path.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/file_attributes.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/file_system_kind.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/group_of_one.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/kept_copy.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/left_duplicates.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/swap_files.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/scan_root.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/tree_walk.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/tree_walk_ahead.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/tree_walk_pages.cc)
list(APPEND PLATFORM_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/fs/checked_removal_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/directory_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/display_path_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/file_attributes_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/file_system_kind_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/kept_copy_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/left_duplicates_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/scan_root_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/swap_files_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/fs/tree_walk_test.cc)
