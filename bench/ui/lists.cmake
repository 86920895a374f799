# The multi-column list large beside small (run_lists.sh prints the ratios).
if(TARGET benchmark::benchmark AND TARGET ui_lists)
  add_executable(bench_ui_lists lists_bench.cc)
  target_link_libraries(bench_ui_lists PRIVATE ui_lists kit benchmark::benchmark benchmark::benchmark_main)
  brevalo_warnings(bench_ui_lists)
  kit_copy_runtime_files(bench_ui_lists)
endif()
