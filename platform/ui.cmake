# Windows, messages, loops, timers, input state and monitors (platform_ui).
set(_win ${CMAKE_CURRENT_LIST_DIR}/win)
list(APPEND PLATFORM_UI_SOURCES
  ${_win}/window.cc
  ${_win}/message_queue.cc
  ${_win}/message_loop.cc
  ${_win}/timer.cc
  ${_win}/input_state.cc
  ${_win}/monitor.cc
  ${_win}/registered_message.cc
  ${_win}/gdi.cc
  ${_win}/icon.cc
  ${_win}/desktop_services.cc
  ${_win}/system_desktop.cc
  ${_win}/headless_desktop.cc
  ${_win}/notify_icon.cc
  ${_win}/shell.cc
  ${_win}/clipboard.cc
  ${_win}/ui_task_queue.cc
  ${_win}/cursor.cc
  ${_win}/termination_signals.cc)
list(APPEND PLATFORM_UI_TESTS
  ${_win}/window_test.cc
  ${_win}/message_queue_test.cc
  ${_win}/message_loop_test.cc
  ${_win}/timer_test.cc
  ${_win}/input_state_test.cc
  ${_win}/monitor_test.cc
  ${_win}/message_only_test.cc
  ${_win}/gdi_test.cc
  ${_win}/icon_test.cc
  ${_win}/desktop_services_test.cc
  ${_win}/cursor_test.cc
  ${_win}/ui_task_queue_test.cc
  ${_win}/termination_signals_test.cc)
