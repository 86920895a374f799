# The program's popup menu (caption and language menus).
set(_mn ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_menu
  SOURCES ${_mn}/smenuex2.cc ${_mn}/smenuex2_paint.cc
  PUBLIC_LIBS kit)
brevalo_test(NAME ui_menu_tests LABEL ui SOURCES ${_mn}/smenuex2_test.cc ${_mn}/menu_families_test.cc
  LIBS ui_menu kit_test_support platform_test_support)
if(TARGET ui_menu_tests)
  kit_add_resources(TARGET ui_menu_tests INDEX ${_mn}/testdata/menu/uires.idx FUNCTION ui_menu_fixture)
  kit_copy_runtime_files(ui_menu_tests)
endif()

# Menus on a real X server: run under xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME ui_menu_x11_tests LABEL x11 SOURCES ${_mn}/menu_x11_test.cc
               LIBS ui_menu kit_x11 kit_test_support platform_test_support RESOURCE_LOCK x11-display)
  if(TARGET ui_menu_x11_tests)
    kit_copy_runtime_files(ui_menu_x11_tests)
  endif()
endif()
