# The update launcher on the window kit, the channel its updater answers on, and the stand-ins
# for the maker's updater ("Kestrup") and ad module ("ostrel.dll").
brevalo_library(NAME online_launcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_facts.cc ${CMAKE_CURRENT_LIST_DIR}/updater_copy.cc
    ${CMAKE_CURRENT_LIST_DIR}/updater_channel.cc ${CMAKE_CURRENT_LIST_DIR}/wnd2msg.cc
    ${CMAKE_CURRENT_LIST_DIR}/app_update.cc
  PUBLIC_LIBS online foundation kit)

add_executable(kestrup_stand_in ${CMAKE_CURRENT_LIST_DIR}/kestrup/kestrup_main.cc)
set_target_properties(kestrup_stand_in PROPERTIES OUTPUT_NAME Kestrup
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/kestrup)
target_link_libraries(kestrup_stand_in PRIVATE online_launcher)
brevalo_warnings(kestrup_stand_in)

# The ad module's stand-in, "ostrel.dll" in the program folder, and one that lacks
# releaseBLLAdvertiseMgrDLL2, in a folder of its own.
foreach(kind full without_release2)
  add_library(ostrel_stand_in_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/ostrel/ostrel_module.cc)
  set_target_properties(ostrel_stand_in_${kind} PROPERTIES OUTPUT_NAME ostrel PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ostrel_${kind} CXX_VISIBILITY_PRESET hidden)
  target_include_directories(ostrel_stand_in_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  brevalo_warnings(ostrel_stand_in_${kind})
endforeach()
target_compile_definitions(ostrel_stand_in_without_release2 PRIVATE OSTREL_WITHOUT_RELEASE2)

brevalo_test(NAME online_launcher_tests LABEL online
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_facts_test.cc ${CMAKE_CURRENT_LIST_DIR}/app_update_test.cc
  LIBS online_launcher platform_test_support)
if(TARGET online_launcher_tests)
  add_dependencies(online_launcher_tests kestrup_stand_in)
  target_compile_definitions(online_launcher_tests PRIVATE KESTRUP_PROGRAM="$<TARGET_FILE:kestrup_stand_in>")
endif()
