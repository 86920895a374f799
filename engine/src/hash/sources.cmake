# Hashing building blocks: XXH32, file samples and keys, the hashing pool and drive kind, the
# duplicate-hash cache file.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../api/hash_api.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache_added.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache_format.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache_merge.cc
  ${CMAKE_CURRENT_LIST_DIR}/cache_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/drive_kind.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_hash.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_sample.cc
  ${CMAKE_CURRENT_LIST_DIR}/hash_cache.cc
  ${CMAKE_CURRENT_LIST_DIR}/hash_pool.cc
  ${CMAKE_CURRENT_LIST_DIR}/regular_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/xxh32.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/cache_format_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/drive_kind_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_sample_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/hash_cache_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/regular_file_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/xxh32_test.cc)
list(APPEND ENGINE_THREADED_TESTS ${CMAKE_CURRENT_LIST_DIR}/hash_pool_test.cc)
list(APPEND ENGINE_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/cold_files_for_test.cc)

# The cache reader under libFuzzer (preset fuzz), or its corpus replayed as a test.
brevalo_fuzzer(NAME hash_cache_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_format_fuzz.cc
  LIBS sarnovel_core_static
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/cache_corpus
  LABEL engine)
