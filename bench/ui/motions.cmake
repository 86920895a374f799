# The spinner, scan and result motions on one host beside plain cairo (run_motions.sh prints the ratio).
if(TARGET benchmark::benchmark AND TARGET ui_motions)
  add_executable(bench_ui_motions motions_bench.cc)
  target_link_libraries(bench_ui_motions PRIVATE ui_motions ui_resources kit kit_testing benchmark::benchmark
                                                 benchmark::benchmark_main)
  set_target_properties(bench_ui_motions PROPERTIES ENABLE_EXPORTS ON)
  brevalo_warnings(bench_ui_motions)
  kit_copy_runtime_files(bench_ui_motions)
endif()
