# The caption menu with its language submenu (a coverage test per row) beside the same menu with
# fixed English labels (run_caption_menu.sh prints the ratio).
if(TARGET benchmark::benchmark AND TARGET shell_main_window)
  add_executable(bench_shell_caption_menu caption_menu_bench.cc)
  target_link_libraries(bench_shell_caption_menu PRIVATE shell_main_window ui_resources kit benchmark::benchmark
                        benchmark::benchmark_main)
  brevalo_warnings(bench_shell_caption_menu)
  # The global resources load through the program's own provider, found in its dynamic symbols.
  set_target_properties(bench_shell_caption_menu PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(bench_shell_caption_menu)
endif()
