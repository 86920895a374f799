# The junk flow from a scan's final snapshot to the Report page's first paint, and the report
# rebuilt after a partial clean, each beside reading and building the same report alone
# (flows_bench.cc, make_junk_tree.py, run_flows.sh).
if(NOT TARGET content_host OR NOT TARGET ui_resources)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
add_executable(bench_content_flows flows_bench.cc)
target_link_libraries(bench_content_flows PRIVATE content_host ui_motions ui_resources kit)
set_target_properties(bench_content_flows PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(bench_content_flows)
kit_copy_runtime_files(bench_content_flows)
kit_add_resources(TARGET bench_content_flows INDEX ${PROJECT_SOURCE_DIR}/app/content/testdata/flows_uires.idx
                  FUNCTION content_host_fixture)
