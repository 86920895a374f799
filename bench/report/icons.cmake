# File icons through one loader beside the plain provider calls (icons_bench.cc).
add_executable(bench_report_icons icons_bench.cc)
target_link_libraries(bench_report_icons PRIVATE report_icons benchmark::benchmark benchmark::benchmark_main)
target_include_directories(bench_report_icons PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_report_icons)
