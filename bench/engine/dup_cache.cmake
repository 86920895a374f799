# The duplicate-hash cache on its own: load, lookups, a rescan's update and save of a real cache
# file (see dup_cache_bench.cc).
add_executable(bench_engine_dup_cache ${CMAKE_CURRENT_LIST_DIR}/dup_cache_bench.cc)
target_link_libraries(bench_engine_dup_cache PRIVATE sarnovel_core_static platform_test_support)
target_include_directories(bench_engine_dup_cache PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_engine_dup_cache)
