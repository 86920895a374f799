# Child processes and named pipes, folder and disk helpers, system utilities and the
# crash-dump module loader.
set(_os ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_os}/child_process.cc)
list(APPEND FOUNDATION_THREADED_TESTS
  ${_os}/child_process_test.cc)
