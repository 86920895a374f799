# Loading the global resources and the English packages beside parsing the same documents with
# pugixml alone (run_theme.sh prints the ratio).
if(NOT TARGET benchmark::benchmark OR NOT TARGET ui_theme OR NOT TARGET ui_resources)
  return()
endif()
add_executable(bench_ui_theme ${CMAKE_CURRENT_LIST_DIR}/theme_bench.cc)
target_link_libraries(bench_ui_theme PRIVATE ui_theme ui_resources benchmark::benchmark benchmark::benchmark_main)
# CreateExeResProvider finds the bundle among the program's dynamic symbols, as in the program.
set_target_properties(bench_ui_theme PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(bench_ui_theme)
kit_copy_runtime_files(bench_ui_theme)
