# The main window's bottom bar: its handler, the addresses it reads, and its tests on a host of
# their own with the ad module's stand-in.
set(_bb ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME shell_bottom_bar SOURCES ${_bb}/part_bottom.cc ${_bb}/bottom_bar_links.cc
  PUBLIC_LIBS shell_tray_bar ui_ad_panel ui_tip ui_dialogs online foundation kit)

brevalo_test(NAME shell_bottom_bar_tests LABEL shell SOURCES ${_bb}/part_bottom_test.cc
  LIBS shell_bottom_bar ui_resources kit_test_support)
if(TARGET shell_bottom_bar_tests)
  kit_add_resources(TARGET shell_bottom_bar_tests INDEX ${_bb}/testdata/bottom_bar/uires.idx
                    FUNCTION shell_bottom_bar_fixture)
  # The global resources load through the program's own provider, found in its dynamic symbols.
  set_target_properties(shell_bottom_bar_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(shell_bottom_bar_tests)
  add_dependencies(shell_bottom_bar_tests ostrel_stand_in_full)
  target_compile_definitions(shell_bottom_bar_tests PRIVATE OSTREL_DIR="$<TARGET_FILE_DIR:ostrel_stand_in_full>")
endif()
