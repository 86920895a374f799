# Hashing and duplicate-scan benchmarks: hash_bench (XXH32 throughput beside xxhsum, the clean's
# byte comparison) and dup_bench.sh (the duplicate scan beside jdupes, rmlint, rdfind, fdupes).
add_executable(bench_engine_hash ${CMAKE_CURRENT_LIST_DIR}/hash_bench.cc
  ${PROJECT_SOURCE_DIR}/engine/src/hash/temp_tree.cc ${PROJECT_SOURCE_DIR}/engine/src/fs/temp_tree.cc)
target_link_libraries(bench_engine_hash PRIVATE sarnovel_core_static benchmark::benchmark)
target_include_directories(bench_engine_hash PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_engine_hash)
