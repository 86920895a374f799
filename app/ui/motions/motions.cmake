# Report check glyphs and tree toggles, the motion policy with the spinner, scan and result
# motions, and the icon control with scaled icons.
set(_mo ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_motions
  SOURCES ${_mo}/motion_policy.cc ${_mo}/report_check_controls.cc ${_mo}/loading_wait.cc ${_mo}/scan_motion.cc
          ${_mo}/result_motion.cc ${_mo}/ctrl_icon_ex.cc ${_mo}/register_motions.cc
  PUBLIC_LIBS kit foundation)
brevalo_test(NAME ui_motions_tests LABEL ui
  SOURCES ${_mo}/report_check_controls_test.cc ${_mo}/motions_test.cc ${_mo}/ctrl_icon_ex_test.cc
  LIBS ui_motions ui_resources kit_test_support)
if(TARGET ui_motions_tests)
  set_target_properties(ui_motions_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(ui_motions_tests)
endif()
