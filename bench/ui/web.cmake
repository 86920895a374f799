# The web engine: load and first paint of a local page beside the same text drawn directly
# with the kit (run_web.sh prints the ratio; the goal is at most 1.5).
if(NOT TARGET benchmark::benchmark OR NOT TARGET kit_web_core)
  return()
endif()
add_executable(bench_ui_web ${CMAKE_CURRENT_LIST_DIR}/web_bench.cc)
target_link_libraries(bench_ui_web PRIVATE kit_web_core benchmark::benchmark benchmark::benchmark_main)
brevalo_warnings(bench_ui_web)
kit_copy_runtime_files(bench_ui_web)
