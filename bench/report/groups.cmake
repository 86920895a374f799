# Report-group benchmarks: the junk tree model beside a deep copy of its groups, and its check
# walk beside a plain recursive walk. Data from make_groups.py (see run_groups.sh).
if(NOT TARGET benchmark::benchmark)
  return()
endif()
add_executable(bench_report_groups groups_bench.cc)
target_link_libraries(bench_report_groups PRIVATE report_groups benchmark::benchmark benchmark::benchmark_main)
target_include_directories(bench_report_groups PRIVATE ${PROJECT_SOURCE_DIR})
brevalo_warnings(bench_report_groups)
