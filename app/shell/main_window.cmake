# The main window, its caption part, the language switch with its restart.
set(_mw ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME shell_main_window
  SOURCES ${_mw}/language_choice.cc ${_mw}/restart.cc ${_mw}/tip_question.cc ${_mw}/caption_part.cc
          ${_mw}/main_window.cc ${_mw}/main_window_layout.cc ${_mw}/main_window_commands.cc ${_mw}/caption_dump.cc
          ${_mw}/shell_services.cc
  PUBLIC_LIBS shell_settings shell_tray_bar shell_bottom_bar content_host online_launcher ui_tip ui_dialogs online foundation kit)

brevalo_test(NAME shell_main_window_tests LABEL shell THREADED
  SOURCES ${_mw}/main_window_test.cc ${_mw}/restart_test.cc ${_mw}/shell_services_test.cc ${PROJECT_SOURCE_DIR}/app/ui/testing/tsan_suppressions.cc
  LIBS shell_main_window content_testing ui_resources ui_motions kit_test_support platform_test_support)
if(TARGET shell_main_window_tests)
  kit_add_resources(TARGET shell_main_window_tests INDEX ${_mw}/testdata/main_window/uires.idx
                    FUNCTION shell_main_window_fixture)
  set_target_properties(shell_main_window_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(shell_main_window_tests)
  # A program restarting itself once with the same restart code.
  add_executable(shell_restart_probe ${_mw}/testing/restart_probe_main.cc ${_mw}/restart.cc)
  target_include_directories(shell_restart_probe PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(shell_restart_probe PRIVATE foundation platform_core)
  brevalo_warnings(shell_restart_probe)
  add_dependencies(shell_main_window_tests hotplug_test ostrel_stand_in_full shell_restart_probe)
  target_compile_definitions(shell_main_window_tests PRIVATE HOTPLUG_TEST="$<TARGET_FILE:hotplug_test>"
                             OSTREL_MODULE="$<TARGET_FILE:ostrel_stand_in_full>"
                             RESTART_PROBE="$<TARGET_FILE:shell_restart_probe>"
                             SHOTS_DIR="${CMAKE_CURRENT_BINARY_DIR}")
endif()
