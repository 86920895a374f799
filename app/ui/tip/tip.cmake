# The tip dialog and the toast. The maker's bundle (resources/maker/) gives the tip dialog's
# layout; tests add it as the second provider, as start-up does.
set(_tp ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_tip
  SOURCES ${_tp}/dlg_tip.cc ${_tp}/dlg_toast.cc
  PUBLIC_LIBS ui_dialogs foundation kit)

brevalo_test(NAME ui_tip_tests LABEL ui
  SOURCES ${_tp}/dlg_tip_test.cc ${_tp}/dlg_toast_test.cc
  LIBS ui_tip ui_resources kit_test_support)
if(TARGET ui_tip_tests)
  kit_add_resources(TARGET ui_tip_tests INDEX ${PROJECT_SOURCE_DIR}/resources/maker/uires.idx
                    FUNCTION ui_tip_maker_bundle)
  kit_add_resources(TARGET ui_tip_tests INDEX ${_tp}/testdata/tip/plain/uires.idx FUNCTION ui_tip_plain_fixture)
  kit_add_resources(TARGET ui_tip_tests INDEX ${_tp}/testdata/tip/broken/uires.idx FUNCTION ui_tip_broken_fixture)
  # The global resources load through the program's own provider, found in its dynamic symbols.
  set_target_properties(ui_tip_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(ui_tip_tests)
endif()
