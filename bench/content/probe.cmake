# A junk scan with the UI probe on beside the same scan with it off (probe_bench.cc,
# run_probe.sh; the tree from make_junk_tree.py).
if(NOT TARGET content_host OR NOT TARGET ui_resources)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
add_executable(bench_content_probe probe_bench.cc)
target_link_libraries(bench_content_probe PRIVATE content_host ui_motions ui_resources kit kit_testing)
set_target_properties(bench_content_probe PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(bench_content_probe)
kit_copy_runtime_files(bench_content_probe)
kit_add_resources(TARGET bench_content_probe INDEX ${PROJECT_SOURCE_DIR}/app/content/testdata/flows_uires.idx
                  FUNCTION content_host_fixture)
