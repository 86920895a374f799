# The main window's tray icon, bottom bar and hot-plug plug-in, and the plug-in's stand-in.
set(_tb ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME shell_tray_bar SOURCES ${_tb}/hotplug.cc ${_tb}/bottom_bar_version.cc ${_tb}/tray_icon.cc
  PUBLIC_LIBS ui_images online foundation kit)

# The stand-in "ZtHotPlug.dll" beside the program, and the test builds: with a hook listing the
# calls, without GetHotPlugExport, and with one that hands out no object. No GNU-unique symbols,
# which would keep a module mapped after its last dlclose.
foreach(kind standin test test_without_get test_null_export)
  add_library(hotplug_${kind} MODULE ${_tb}/hotplug_standin/hotplug_module.cc)
  set_target_properties(hotplug_${kind} PROPERTIES OUTPUT_NAME ZtHotPlug PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hotplug_${kind} CXX_VISIBILITY_PRESET hidden)
  target_include_directories(hotplug_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(hotplug_${kind} PRIVATE -fno-gnu-unique)
  target_link_libraries(hotplug_${kind} PRIVATE platform_core)
  brevalo_warnings(hotplug_${kind})
endforeach()
foreach(kind test test_without_get test_null_export)
  target_compile_definitions(hotplug_${kind} PRIVATE HOTPLUG_TEST_HOOK)
endforeach()
# The stand-in writes the event log, whose process-wide state is never freed: it stays mapped.
target_compile_definitions(hotplug_standin PRIVATE HOTPLUG_EVENT_LOG)
target_link_libraries(hotplug_standin PRIVATE foundation)
target_link_options(hotplug_standin PRIVATE -Wl,-z,nodelete)
target_compile_definitions(hotplug_test_without_get PRIVATE HOTPLUG_WITHOUT_GET)
target_compile_definitions(hotplug_test_null_export PRIVATE HOTPLUG_NULL_EXPORT)

brevalo_test(NAME shell_tray_bar_tests LABEL shell
  SOURCES ${_tb}/hotplug_test.cc ${_tb}/bottom_bar_version_test.cc ${_tb}/tray_icon_test.cc
  LIBS shell_tray_bar kit_test_support)
if(TARGET shell_tray_bar_tests)
  # The kit's test bundle holds "ICON_LOGO" and an empty "SMENUEX:menu_tray".
  kit_add_resources(TARGET shell_tray_bar_tests INDEX ${PROJECT_SOURCE_DIR}/kit/testdata/bundle/uires.idx
                    FUNCTION kit_test_bundle)
  kit_copy_runtime_files(shell_tray_bar_tests)
  add_dependencies(shell_tray_bar_tests hotplug_standin hotplug_test hotplug_test_without_get hotplug_test_null_export)
  target_compile_definitions(shell_tray_bar_tests PRIVATE
    HOTPLUG_STANDIN="$<TARGET_FILE:hotplug_standin>"
    HOTPLUG_TEST="$<TARGET_FILE:hotplug_test>"
    HOTPLUG_TEST_WITHOUT_GET="$<TARGET_FILE:hotplug_test_without_get>"
    HOTPLUG_TEST_NULL_EXPORT="$<TARGET_FILE:hotplug_test_null_export>")
endif()

# The tray icon on a real X server: run under xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME shell_tray_x11_tests LABEL x11
    SOURCES ${_tb}/tray_icon_x11_test.cc ${PROJECT_SOURCE_DIR}/kit/testing/x11_driving.cc
    LIBS shell_tray_bar kit_x11 kit_test_support RESOURCE_LOCK x11-display)
  if(TARGET shell_tray_x11_tests)
    kit_add_resources(TARGET shell_tray_x11_tests INDEX ${PROJECT_SOURCE_DIR}/kit/testdata/bundle/uires.idx
                      FUNCTION kit_test_bundle)
    kit_copy_runtime_files(shell_tray_x11_tests)
    # No demo program is driven here; the helper still names one.
    target_compile_definitions(shell_tray_x11_tests PRIVATE KIT_X11_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/shots"
                               DEMO_PROGRAM="/bin/false")
  endif()
endif()
