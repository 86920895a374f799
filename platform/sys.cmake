list(APPEND PLATFORM_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/text/codepage.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/user_folders.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/debug_output.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/message_box.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/process_spawn.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/drives.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/semaphore.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/profile_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/private_profile.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/file_tree_ops.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/atomic_replace.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/registry_hive.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/registry.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/xdg_user_dirs.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/child_process.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/trusted_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/locale_name.cc)
list(APPEND PLATFORM_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/text/codepage_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/user_folders_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/message_box_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/profile_text_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/private_profile_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/file_tree_ops_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/registry_hive_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/registry_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/child_process_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/process_spawn_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/trusted_file_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/sys/locale_name_test.cc)
brevalo_fuzzer(NAME profile_text_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys/profile_text_fuzz.cc
  LIBS platform_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/sys/profile_text_corpus
  LABEL platform)
brevalo_fuzzer(NAME registry_hive_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sys/registry_hive_fuzz.cc
  LIBS platform_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/sys/registry_hive_corpus
  LABEL platform)
