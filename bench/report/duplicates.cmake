# The duplicate report adapter beside plain sorts of the same groups (duplicates_bench.cc,
# run_duplicates.sh).
add_executable(bench_report_duplicates duplicates_bench.cc)
target_link_libraries(bench_report_duplicates PRIVATE report_duplicates benchmark::benchmark
                                                      benchmark::benchmark_main)
target_include_directories(bench_report_duplicates PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_report_duplicates)
