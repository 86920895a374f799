# The web-view side of the program: the engine loader, the engine's fetcher and the web-view
# control.
brevalo_library(NAME ui_web
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wke_engine_loader.cc ${CMAKE_CURRENT_LIST_DIR}/web_fetcher.cc
    ${CMAKE_CURRENT_LIST_DIR}/web_cookie_file.cc
    ${CMAKE_CURRENT_LIST_DIR}/web_engine_host.cc
    ${CMAKE_CURRENT_LIST_DIR}/wke_view_registry.cc ${CMAKE_CURRENT_LIST_DIR}/swke_webkit.cc
  PUBLIC_LIBS kit online platform_ui)
add_dependencies(ui_web wke_engine)

if(BREVALO_BUILD_TESTS)
  # Engine modules that lack entry points, each a "node.dll" in a folder of its own.
  foreach(kind with_init without_init)
    add_library(wke_partial_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/testing/wke_partial_module.cc)
    set_target_properties(wke_partial_${kind} PROPERTIES OUTPUT_NAME node PREFIX "" SUFFIX ".dll"
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/partial_${kind} CXX_VISIBILITY_PRESET hidden)
  endforeach()
  target_compile_definitions(wke_partial_without_init PRIVATE PARTIAL_WITHOUT_INITIALIZE)
endif()
brevalo_test(NAME ui_web_tests LABEL ui THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_engine_test.cc ${CMAKE_CURRENT_LIST_DIR}/wke_engine_loader_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/swke_webkit_test.cc ${CMAKE_CURRENT_LIST_DIR}/web_cookie_file_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/../testing/tsan_suppressions.cc
  LIBS ui_web online_testing platform_test_support kit_test_support)
if(TARGET ui_web_tests)
  add_dependencies(ui_web_tests wke_partial_with_init wke_partial_without_init)
  kit_copy_runtime_files(ui_web_tests)
  target_compile_definitions(ui_web_tests PRIVATE
    WKE_ENGINE_DIR="$<TARGET_FILE_DIR:wke_engine>"
    WKE_PARTIAL_DIR="${CMAKE_CURRENT_BINARY_DIR}/partial_with_init"
    WKE_NO_INIT_DIR="${CMAKE_CURRENT_BINARY_DIR}/partial_without_init")
endif()
