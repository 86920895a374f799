# The Report pages over 200,000-entry reports: a filter change, a check click and a page commit,
# each beside its peer (report_pages_bench.cc, run_report_pages.sh).
if(NOT TARGET content_host OR NOT TARGET ui_resources)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
add_executable(bench_content_report_pages report_pages_bench.cc)
target_link_libraries(bench_content_report_pages PRIVATE content_host ui_motions ui_resources kit kit_testing)
set_target_properties(bench_content_report_pages PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(bench_content_report_pages)
kit_copy_runtime_files(bench_content_report_pages)
kit_add_resources(TARGET bench_content_report_pages
                  INDEX ${PROJECT_SOURCE_DIR}/app/content/testdata/report_pages_uires.idx FUNCTION content_host_fixture)
