# The main window's commands: control events and the content host's questions, the virus-database
# downloader with its hand-off, the orderly close, and the caption menu.
set(_cm ${CMAKE_CURRENT_LIST_DIR})
target_sources(shell_main_window PRIVATE ${_cm}/main_window_events.cc ${_cm}/main_window_virus.cc
               ${_cm}/virus_handoff.cc ${_cm}/caption_menu.cc)
target_link_libraries(shell_main_window PUBLIC virus_db_downloader ui_menu)

if(TARGET shell_main_window_tests)
  target_sources(shell_main_window_tests PRIVATE ${_cm}/main_window_events_test.cc ${_cm}/main_window_virus_test.cc
                 ${_cm}/caption_menu_test.cc)
  # The tip dialog's layout comes from the maker's bundle, as at start-up.
  kit_add_resources(TARGET shell_main_window_tests INDEX ${PROJECT_SOURCE_DIR}/resources/maker/uires.idx
                    FUNCTION shell_maker_bundle)
endif()
