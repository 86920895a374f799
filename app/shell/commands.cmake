# The main window's commands: control events and the content host's questions, the virus-database
# downloader with its hand-off, the orderly close, and the caption menu.
set(_cm ${CMAKE_CURRENT_LIST_DIR})
target_sources(shell_main_window PRIVATE ${_cm}/main_window_events.cc ${_cm}/main_window_virus.cc
               ${_cm}/virus_handoff.cc ${_cm}/caption_menu.cc)
target_link_libraries(shell_main_window PUBLIC virus_db_downloader ui_menu)

if(TARGET shell_main_window_tests)
  target_sources(shell_main_window_tests PRIVATE ${_cm}/main_window_events_test.cc ${_cm}/main_window_virus_test.cc
                 ${_cm}/caption_menu_test.cc ${_cm}/main_window_handoff_test.cc
                 ${PROJECT_SOURCE_DIR}/app/online/http_test_fixture.cc)
  target_link_libraries(shell_main_window_tests PRIVATE online_testing)
  # The tip dialog's layout comes from the maker's bundle, as at start-up.
  kit_add_resources(TARGET shell_main_window_tests INDEX ${PROJECT_SOURCE_DIR}/resources/maker/uires.idx
                    FUNCTION shell_maker_bundle)
endif()

# The caption menu of the program on a real X server: run under xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME shell_caption_menu_x11_tests LABEL x11
    SOURCES ${_cm}/caption_menu_x11_test.cc ${PROJECT_SOURCE_DIR}/kit/testing/x11_driving.cc
    LIBS platform_test_support X11 RESOURCE_LOCK x11-display)
  if(TARGET shell_caption_menu_x11_tests)
    add_dependencies(shell_caption_menu_x11_tests OvBrevaloTessin)
    target_include_directories(shell_caption_menu_x11_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(shell_caption_menu_x11_tests PRIVATE DEMO_PROGRAM="$<TARGET_FILE:OvBrevaloTessin>"
                               KIT_X11_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/shots")
  endif()
endif()
