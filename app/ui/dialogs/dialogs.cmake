# The bases of top-level windows and modal dialogs: part forwarding, the modal mask, caption and
# part controls, the tool-tip manager, and the shell services the windows ask.
set(_dl ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_dialogs
  SOURCES ${_dl}/window_parts.cc ${_dl}/dlg_base_wnd.cc ${_dl}/dlg_base.cc ${_dl}/ctrl_part.cc ${_dl}/mgr_tooltip.cc
          ${_dl}/shell_services.cc
  PUBLIC_LIBS ui_theme foundation kit)

# The program's own bundle gives the mask and tool-tip layouts; the fixture bundle the test
# layouts.
brevalo_test(NAME ui_dialogs_tests LABEL ui
  SOURCES ${_dl}/dlg_base_wnd_test.cc ${_dl}/dlg_base_test.cc ${_dl}/ctrl_part_test.cc ${_dl}/mgr_tooltip_test.cc
  LIBS ui_dialogs ui_resources kit_test_support)
if(TARGET ui_dialogs_tests)
  kit_add_resources(TARGET ui_dialogs_tests INDEX ${_dl}/../testdata/dialogs/uires.idx FUNCTION ui_dialogs_fixture)
  kit_copy_runtime_files(ui_dialogs_tests)
endif()
