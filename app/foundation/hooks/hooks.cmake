# Window hooks: subclassing, the hook library's message loop, the hook façade and the hook pipe.
set(_hooks ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_hooks}/hook_wnd_proc.cc
  ${_hooks}/hook_message_loop.cc
  ${_hooks}/hook_pipe_record.cc
  ${_hooks}/hook_socket.cc
  ${_hooks}/hook_active.cc
  ${_hooks}/hook_passive.cc
  ${_hooks}/hook_window.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${_hooks}/hook_wnd_proc_test.cc
  ${_hooks}/hook_message_loop_test.cc
  ${_hooks}/hook_window_test.cc
  ${_hooks}/hook_pipe_record_test.cc
  ${_hooks}/hook_pipe_test.cc)

if(BREVALO_BUILD_TESTS)
  # The other process of the hook pipe tests: serves hooks for windows of its own.
  add_executable(hook_serve_helper ${_hooks}/hook_serve_helper_main.cc)
  target_link_libraries(hook_serve_helper PRIVATE foundation)
  brevalo_warnings(hook_serve_helper)
  function(_foundation_hooks_link_helper)
    if(TARGET foundation_threaded_tests)
      add_dependencies(foundation_threaded_tests hook_serve_helper)
    endif()
  endfunction()
  cmake_language(DEFER CALL _foundation_hooks_link_helper)
endif()
