# Shared build rules: warnings, test registration and fuzz targets.

function(brevalo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# brevalo_test(NAME name LABEL label SOURCES ... LIBS ... [THREADED] [RESOURCE_LOCK lock])
# One GoogleTest binary per library; each case becomes a CTest test carrying the label.
# THREADED binaries are also built and run under ThreadSanitizer. RESOURCE_LOCK keeps the cases
# from running at the same time as any other test holding that lock (one shared X display).
function(brevalo_test)
  if(NOT BREVALO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADED" "NAME;LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  brevalo_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Test sources compile unoptimised in the sanitizer builds: the code under test keeps the
  # preset's level, and expanding GoogleTest's macros at -O1 costs most of CI's compile time.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # One label per test (gtest_discover_tests loses list values); ctest -L takes a regular
  # expression, so "engine-threaded" answers to both -L engine and -L threaded.
  set(label ${T_LABEL})
  if(T_THREADED)
    set(label ${T_LABEL}-threaded)
    set_property(GLOBAL APPEND PROPERTY BREVALO_THREADED_TESTS ${T_NAME})
  endif()
  set(lock)
  if(T_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${label} TIMEOUT 300 ${lock})
endfunction()

# brevalo_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir LABEL label)
# Under the fuzz preset this is a libFuzzer binary; otherwise the same entry point replays
# every file of the corpus as an ordinary test, so the corpus keeps guarding regressions.
function(brevalo_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;LABEL" "SOURCES;LIBS" ${ARGN})
  if(BREVALO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY BREVALO_FUZZ_TARGETS ${F_NAME})
  elseif(BREVALO_BUILD_TESTS)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tools/fuzz_replay_main.cc)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${F_CORPUS})
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS "${F_LABEL};fuzz-replay" TIMEOUT 300)
  endif()
endfunction()
