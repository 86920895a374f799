# The program's caption menu beside the kit's menu with the same items (run_menu.sh prints the
# ratio).
if(TARGET benchmark::benchmark AND TARGET ui_menu)
  add_executable(bench_ui_menu menu_bench.cc)
  target_link_libraries(bench_ui_menu PRIVATE ui_menu kit benchmark::benchmark benchmark::benchmark_main)
  brevalo_warnings(bench_ui_menu)
  kit_copy_runtime_files(bench_ui_menu)
endif()
