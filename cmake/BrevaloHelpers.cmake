# Shared build rules: warnings, libraries, test registration and fuzz targets.

# The warning set of our own code. g++ (the project's compiler) turns every warning into an
# error, except those g++ 12 derives from its optimiser's flow analysis, which misfire inside
# the standard library at -O2 and -O3 (std::string's copies): they stay warnings. clang builds
# only the fuzz targets, whose warnings stay warnings.
set(BREVALO_WARNINGS -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Woverloaded-virtual
    -Wimplicit-fallthrough -Wcast-qual -Wpointer-arith -Wvla)
set(BREVALO_FLOW_WARNINGS restrict maybe-uninitialized stringop-overflow stringop-overread array-bounds
    free-nonheap-object dangling-pointer use-after-free)
option(BREVALO_WERROR "Treat warnings in our own code as errors" ON)
# How many test files compile as one unity file (0: each on its own).
set(BREVALO_UNITY_TESTS 0 CACHE STRING "Test files per unity file in test programs, 0 for none")
# How many source files of one of our libraries compile as one unity file (0: each on its own).
set(BREVALO_UNITY_LIBS 0 CACHE STRING "Source files per unity file in our libraries, 0 for none")

function(brevalo_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${BREVALO_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra $<$<C_COMPILER_ID:GNU>:-Wshadow=local>>)
  if(BREVALO_WERROR)
    list(TRANSFORM BREVALO_FLOW_WARNINGS PREPEND -Wno-error= OUTPUT_VARIABLE flow)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Werror ${flow}>)
  endif()
endfunction()

# The include root of one folder of the tree: a folder in the build tree holding a link named
# after the source folder and nothing else, so a library that exports it lets its users write
# "platform/fs/walk.h" without also reaching "engine/..." or "app/...".
function(brevalo_include_root folder out)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${folder})
  set(link ${root}/${folder})
  if(NOT IS_SYMLINK ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# brevalo_library(NAME name [STATIC|SHARED|OBJECT|INTERFACE] [FOLDER folder] SOURCES ...
#                 [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of our own: the warning set, and the include root of its own folder only (FOLDER,
# by default the first one or two components of the current source folder below the top:
# "platform", "engine", "app/foundation"). What it includes from elsewhere it reaches through
# the libraries it links, so a layer cannot include one above it.
function(brevalo_library)
  cmake_parse_arguments(L "STATIC;SHARED;OBJECT;INTERFACE" "NAME;FOLDER" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  foreach(k SHARED OBJECT INTERFACE)
    if(L_${k})
      set(kind ${k})
    endif()
  endforeach()
  if(NOT L_FOLDER)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" ";" parts "${rel}")
    list(GET parts 0 L_FOLDER)
    if(L_FOLDER STREQUAL "app")
      list(GET parts 1 second)
      set(L_FOLDER app/${second})
    endif()
  endif()
  brevalo_include_root(${L_FOLDER} root)
  if(kind STREQUAL "INTERFACE")
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${root})
    target_link_libraries(${L_NAME} INTERFACE ${L_PUBLIC_LIBS})
    return()
  endif()
  add_library(${L_NAME} ${kind} ${L_SOURCES})
  add_dependencies(${L_NAME} layer_check)
  target_include_directories(${L_NAME} PUBLIC ${root})
  target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  brevalo_warnings(${L_NAME})
  # Unity builds (the sanitizer presets): the headers a library's files share are parsed once per
  # group. A file that must compile alone says so with SKIP_UNITY_BUILD_INCLUSION.
  if(BREVALO_UNITY_LIBS GREATER 0)
    set_target_properties(${L_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BREVALO_UNITY_LIBS})
    # g++ takes every included source for a header and warns of a class there whose members use
    # a type of the file's anonymous namespace; each source is still compiled once.
    target_compile_options(${L_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# brevalo_test(NAME name LABEL label SOURCES ... LIBS ... [THREADED] [RESOURCE_LOCK lock])
# One GoogleTest binary per library; each suite of cases becomes a CTest test named NAME:Suite
# carrying the label (cmake/GTestSuites.cmake: one process per suite, not per case). THREADED binaries are also built
# and run under ThreadSanitizer. RESOURCE_LOCK keeps the suites from running at the same time as
# any other test holding that lock (one shared X display).
function(brevalo_test)
  if(NOT BREVALO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADED" "NAME;LABEL;RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET brevalo_test_main)
    add_library(brevalo_test_main STATIC ${PROJECT_SOURCE_DIR}/platform/testing/test_main.cc)
    target_link_libraries(brevalo_test_main PUBLIC GTest::gtest)
    brevalo_warnings(brevalo_test_main)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  brevalo_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest brevalo_test_main GTest::gmock Threads::Threads)
  if(TARGET platform_test_support)
    target_link_libraries(${T_NAME} PRIVATE platform_test_support)
  endif()
  # Unity builds (the sanitizer presets): a program's test files compile in groups, so the headers
  # they share (GoogleTest, GoogleMock, the standard library) are parsed once per group.
  if(BREVALO_UNITY_TESTS GREATER 0)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BREVALO_UNITY_TESTS})
  endif()
  # Test sources compile unoptimised in the sanitizer builds: the code under test keeps the
  # preset's level, and expanding GoogleTest's macros at -O1 costs most of CI's compile time.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # One label per test; ctest -L takes a regular expression, so "engine-threaded" answers to both
  # -L engine and -L threaded.
  set(label ${T_LABEL})
  if(T_THREADED)
    set(label ${T_LABEL}-threaded)
    set_property(GLOBAL APPEND PROPERTY BREVALO_THREADED_TESTS ${T_NAME})
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_include.cmake")
  add_custom_command(TARGET ${T_NAME} POST_BUILD
    BYPRODUCTS "${suites_file}"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${T_NAME}>" -D "CTEST_FILE=${suites_file}"
            -D "PREFIX=${T_NAME}:" -D "LABELS=${label}" -D TIMEOUT=900 -D "LOCK=${T_RESOURCE_LOCK}" -D DISCOVERY_TIMEOUT=120
            -P "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\nelse()\n"
    "  add_test(${T_NAME}_NOT_BUILT ${T_NAME}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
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
    # The replay driver reads files through <filesystem> and <fstream>, costly to compile under the
    # sanitizers: it is compiled once for every replay program.
    if(NOT TARGET brevalo_fuzz_replay_main)
      add_library(brevalo_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tools/fuzz_replay_main.cc)
      brevalo_warnings(brevalo_fuzz_replay_main)
    endif()
    add_executable(${F_NAME}_replay ${F_SOURCES})
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS} brevalo_fuzz_replay_main)
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME}_replay ${F_CORPUS})
    set_tests_properties(${F_NAME}_replay PROPERTIES LABELS "${F_LABEL};fuzz-replay" TIMEOUT 300)
  endif()
endfunction()
