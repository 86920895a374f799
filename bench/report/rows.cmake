# Report rows on the list views: large reports beside small ones (rows_bench.cc, run_rows.sh).
add_executable(bench_report_rows rows_bench.cc)
target_link_libraries(bench_report_rows PRIVATE report_rows ui_motions ui_resources kit kit_testing
                                                benchmark::benchmark benchmark::benchmark_main)
set_target_properties(bench_report_rows PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(bench_report_rows)
kit_copy_runtime_files(bench_report_rows)
