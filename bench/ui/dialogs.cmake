# Posted messages through a loop whose host carries the tool-tip manager beside the same loop
# without it (run_dialogs.sh prints the ratio).
if(TARGET benchmark::benchmark AND TARGET ui_dialogs AND TARGET ui_resources)
  add_executable(bench_ui_dialogs ${CMAKE_CURRENT_LIST_DIR}/dialogs_bench.cc)
  target_link_libraries(bench_ui_dialogs PRIVATE ui_dialogs ui_resources benchmark::benchmark
                                                 benchmark::benchmark_main)
  brevalo_warnings(bench_ui_dialogs)
  kit_copy_runtime_files(bench_ui_dialogs)
endif()
