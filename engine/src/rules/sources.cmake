list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/junk_rules_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/junk_scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/rule_folder_guard.cc
  ${CMAKE_CURRENT_LIST_DIR}/rules_xml_reader.cc)
list(APPEND ENGINE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/junk_rules_file_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/junk_scan_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/rules_xml_reader_test.cc)
list(APPEND ENGINE_THREADED_TESTS ${CMAKE_CURRENT_LIST_DIR}/junk_scan_threads_test.cc)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/junk_scan_test.cc PROPERTIES COMPILE_DEFINITIONS
  BREVALO_SHIPPED_RULES="${PROJECT_SOURCE_DIR}/resources/package/junkfileconfig.xml")

brevalo_fuzzer(NAME junk_rules_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/junk_rules_fuzzer.cc
  LIBS sarnovel_core_static
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus
  LABEL engine)

# The driver's junk scan (and clean) of a fixture home with the shipped rules file. The driver
# is tools/sncli; the test reports itself skipped until it is built.
if(BREVALO_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME engine_junk_driver
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/junk_driver_test.py
                     ${CMAKE_BINARY_DIR}/tools/sncli ${PROJECT_SOURCE_DIR}/resources/package/junkfileconfig.xml)
    set_tests_properties(engine_junk_driver PROPERTIES LABELS engine SKIP_RETURN_CODE 77 TIMEOUT 300
                         ENVIRONMENT "TZ=Europe/Kyiv")
  endif()
endif()
