# Hashing and duplicate-scan benchmarks: hash_bench (XXH32 throughput beside xxhsum, the clean's
# byte comparison) and dup_bench.sh (the duplicate scan beside jdupes, rmlint, rdfind, fdupes).
add_executable(bench_engine_hash ${CMAKE_CURRENT_LIST_DIR}/hash_bench.cc)
target_link_libraries(bench_engine_hash PRIVATE sarnovel_core_static platform_test_support benchmark::benchmark)
target_include_directories(bench_engine_hash PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_engine_hash)
