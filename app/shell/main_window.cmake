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

# The windowed program: the main window on the display, its resources compiled in, and beside
# it the modules it loads from its folder: the maker's resources, the hot-plug plug-in, the ad
# module and the web engine.
add_executable(OvBrevaloTessin ${_mw}/program/main.cc)
target_link_libraries(OvBrevaloTessin PRIVATE shell_main_window shell_bundle ui_resources kit_x11)
set_target_properties(OvBrevaloTessin PROPERTIES ENABLE_EXPORTS ON)
brevalo_warnings(OvBrevaloTessin)
kit_copy_runtime_files(OvBrevaloTessin)
add_dependencies(OvBrevaloTessin hotplug_standin ztbll_stand_in ostrel_stand_in_full wke_engine
                 Sarnovel.VirusWorker.Native)
add_custom_command(TARGET OvBrevaloTessin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:hotplug_standin> $<TARGET_FILE_DIR:OvBrevaloTessin>/ZtHotPlug.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ztbll_stand_in> $<TARGET_FILE_DIR:OvBrevaloTessin>/ZtBLL.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ostrel_stand_in_full>
          $<TARGET_FILE_DIR:OvBrevaloTessin>/ostrel.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:wke_engine> $<TARGET_FILE_DIR:OvBrevaloTessin>/node.dll
  # The virus page starts the worker from the program folder's VirusWorker folder.
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:OvBrevaloTessin>/VirusWorker
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Sarnovel.VirusWorker.Native>
          $<TARGET_FILE_DIR:OvBrevaloTessin>/VirusWorker/Sarnovel.VirusWorker.Native)

# The program on a real X server: run under xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME shell_program_x11_tests LABEL x11
    SOURCES ${_mw}/program_x11_test.cc ${PROJECT_SOURCE_DIR}/kit/testing/x11_driving.cc
    LIBS platform_test_support X11 RESOURCE_LOCK x11-display)
  if(TARGET shell_program_x11_tests)
    add_dependencies(shell_program_x11_tests OvBrevaloTessin)
    target_include_directories(shell_program_x11_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(shell_program_x11_tests PRIVATE DEMO_PROGRAM="$<TARGET_FILE:OvBrevaloTessin>"
                               KIT_X11_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/shots")
  endif()
endif()
