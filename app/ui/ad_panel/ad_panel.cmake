# The ad panel: the ad module's loader and its bridge to the bottom bar's web view.
brevalo_library(NAME ui_ad_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/ad_panel.cc PUBLIC_LIBS ui_web)

brevalo_test(NAME ui_ad_panel_tests LABEL ui THREADED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ad_panel_test.cc ${CMAKE_CURRENT_LIST_DIR}/../testing/tsan_suppressions.cc
  LIBS ui_ad_panel platform_test_support kit_test_support)
if(TARGET ui_ad_panel_tests)
  add_dependencies(ui_ad_panel_tests ostrel_stand_in_full ostrel_stand_in_without_release2 wke_engine)
  kit_copy_runtime_files(ui_ad_panel_tests)
  target_compile_definitions(ui_ad_panel_tests PRIVATE
    WKE_ENGINE_DIR="$<TARGET_FILE_DIR:wke_engine>"
    OSTREL_DIR="$<TARGET_FILE_DIR:ostrel_stand_in_full>"
    OSTREL_WITHOUT_RELEASE2_DIR="$<TARGET_FILE_DIR:ostrel_stand_in_without_release2>")
endif()
