# Windows and helpers nothing in the program opens yet: the rating invitation, the floating
# ball, the older web dialog with its page bridge, and the drag-and-drop objects.
set(_fl ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_flow
  SOURCES ${_fl}/ole_data.cc ${_fl}/drag_drop.cc ${_fl}/drop_paths.cc ${_fl}/drag_drop_callbacks.cc
    ${_fl}/dlg_flow.cc ${_fl}/dlg_ztra_invite_comment.cc
  PUBLIC_LIBS ui_images ui_dialogs foundation kit)

brevalo_test(NAME ui_flow_tests LABEL ui
  SOURCES ${_fl}/drag_drop_test.cc ${_fl}/dlg_flow_test.cc ${_fl}/dlg_ztra_invite_comment_test.cc
    ${_fl}/../testing/tsan_suppressions.cc
  LIBS ui_flow ui_resources kit_test_support platform_test_support)
if(TARGET ui_flow_tests)
  kit_add_resources(TARGET ui_flow_tests INDEX ${_fl}/../testdata/dialogs/uires.idx FUNCTION ui_dialogs_fixture)
  kit_copy_runtime_files(ui_flow_tests)
endif()
