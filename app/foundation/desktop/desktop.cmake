# UI-thread tasks, the parent-window registry, single instance, window helpers and the named
# task pool, on the window layer (platform_ui).
set(_ui ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_ui}/main_thread_task.cc
  ${_ui}/parent_window_registry.cc
  ${_ui}/window_helpers.cc
  ${_ui}/user_runtime_folder.cc
  ${_ui}/single_instance_channel.cc
  ${_ui}/single_exe.cc
  ${_ui}/task_state.cc
  ${_ui}/worker_counters.cc
  ${_ui}/task_pool.cc)
list(APPEND FOUNDATION_LIBS platform_ui)
list(APPEND FOUNDATION_TESTS
  ${_ui}/parent_window_registry_test.cc
  ${_ui}/keyed_vector_test.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${_ui}/main_thread_task_test.cc
  ${_ui}/window_helpers_test.cc
  ${_ui}/task_pool_test.cc
  ${_ui}/single_exe_test.cc)

if(BREVALO_BUILD_TESTS)
  # The second process of the single-instance tests: a program with a main window on the layer.
  add_executable(single_instance_helper ${_ui}/single_instance_helper_main.cc)
  target_link_libraries(single_instance_helper PRIVATE foundation)
  brevalo_warnings(single_instance_helper)
  # The test binary is defined after this fragment; tie the helper to it once it exists.
  function(_foundation_ui_link_helper)
    if(TARGET foundation_threaded_tests)
      add_dependencies(foundation_threaded_tests single_instance_helper)
    endif()
  endfunction()
  cmake_language(DEFER CALL _foundation_ui_link_helper)
endif()
