# Decoding a large PNG and cutting it to a circle through the image control's holder, beside a
# plain gdk-pixbuf and cairo program; and destroying an image control during a stalled transfer
# (run_images.sh prints the ratio and the time).
if(TARGET benchmark::benchmark AND TARGET ui_images AND TARGET online_testing AND TARGET platform_test_support)
  add_executable(bench_ui_images ${CMAKE_CURRENT_LIST_DIR}/images_bench.cc ${CMAKE_CURRENT_LIST_DIR}/images_plain.cc)
  target_link_libraries(bench_ui_images PRIVATE ui_images online_testing platform_test_support benchmark::benchmark
                                                benchmark::benchmark_main)
  brevalo_warnings(bench_ui_images)
  kit_copy_runtime_files(bench_ui_images)
endif()
