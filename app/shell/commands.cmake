# The main window's commands: control events and the content host's questions, the virus-database
# downloader with its hand-off, the orderly close, and the caption menu.
set(_cm ${CMAKE_CURRENT_LIST_DIR})
target_sources(shell_main_window PRIVATE ${_cm}/main_window_events.cc ${_cm}/main_window_virus.cc
               ${_cm}/virus_handoff.cc ${_cm}/caption_menu.cc)
target_link_libraries(shell_main_window PUBLIC virus_db_downloader ui_menu)
