# The program's environment, text conversions, error texts, the diagnostic event log, files and
# paths, settings files.
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/environment.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_convert.cc
  ${CMAKE_CURRENT_LIST_DIR}/string_helpers.cc
  ${CMAKE_CURRENT_LIST_DIR}/format_w.cc
  ${CMAKE_CURRENT_LIST_DIR}/unite_base.cc
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_log_line.cc
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_log.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_split.cc
  ${CMAKE_CURRENT_LIST_DIR}/program_folders.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_queries.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_contents.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_read_write_bytes.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_ini.cc)
list(APPEND FOUNDATION_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/environment_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/text_convert_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/string_helpers_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/format_w_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/unite_base_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_log_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_text_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/path_split_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_contents_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_read_write_bytes_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_ini_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_ini_python_test.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/diagnostic_log_concurrency_test.cc)
