list(APPEND PLATFORM_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/text/utf.cc
  ${CMAKE_CURRENT_LIST_DIR}/text/path_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/text/visible_form.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/win_error.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/file_time.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/unix_socket.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/standard_descriptors.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/open_file_limit.cc)
list(APPEND PLATFORM_CORE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/text/utf_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text/path_text_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text/visible_form_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text/ascii_case_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/win_error_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/file_time_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/unix_socket_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/standard_descriptors_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/os/open_file_limit_test.cc)
# Outside the unity files: a plug-in module that needs only the UTF conversions links this object
# alone, not the fifteen files a unity file would add (with them the hot-plug stand-in stayed
# mapped after its last dlclose).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/text/utf.cc PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
