# The windowed program and its program folder, laid out in the build tree as it is installed
# (<build>/app/shell/brevalo/, installed to <prefix>/lib/brevalo/): the program, the engine
# library, the junk rules, the virus worker with empty certs/ and database/ folders (a test
# that needs a database lays out its own), the stand-ins for the maker's resource, crash-catch,
# ad and hot-plug modules and updater, the web engine and the kit's font aliases.
set(_pg ${CMAKE_CURRENT_LIST_DIR})
set(BREVALO_PROGRAM_FOLDER ${CMAKE_CURRENT_BINARY_DIR}/brevalo CACHE INTERNAL "")
set(_pf ${BREVALO_PROGRAM_FOLDER})

add_executable(OvBrevaloTessin ${_pg}/program/main.cc ${_pg}/program/startup_boxes.cc)
target_link_libraries(OvBrevaloTessin PRIVATE shell_main_window shell_bundle ui_resources kit_x11)
# Not linked against the engine and no library search path into its own folder: nothing of the
# program folder is mapped before main has judged it. The engine library is loaded from the
# program folder at the first call of one of its functions (app/sessions/engine_import.cc).
set_target_properties(OvBrevaloTessin PROPERTIES ENABLE_EXPORTS ON RUNTIME_OUTPUT_DIRECTORY ${_pf}
  SARNOVEL_CORE_DELAYED_IMPORT ON SKIP_BUILD_RPATH ON INSTALL_RPATH "")
add_dependencies(OvBrevaloTessin sarnovel_core)
brevalo_warnings(OvBrevaloTessin)
kit_copy_runtime_files(OvBrevaloTessin)
add_dependencies(OvBrevaloTessin hotplug_standin ztbll_stand_in ostrel_stand_in_full wke_engine dornquil_stand_in
                 kestrup_stand_in Sarnovel.VirusWorker.Native)
add_custom_command(TARGET OvBrevaloTessin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:sarnovel_core> ${_pf}/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:hotplug_standin> ${_pf}/ZtHotPlug.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ztbll_stand_in> ${_pf}/ZtBLL.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dornquil_stand_in> ${_pf}/dornquil.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ostrel_stand_in_full> ${_pf}/ostrel.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:wke_engine> ${_pf}/node.dll
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kestrup_stand_in> ${_pf}/Kestrup
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pf}/package ${_pf}/VirusWorker/certs ${_pf}/VirusWorker/database
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/resources/package/junkfileconfig.xml
          ${_pf}/package/junkfileconfig.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Sarnovel.VirusWorker.Native>
          ${_pf}/VirusWorker/Sarnovel.VirusWorker.Native
  # The program refuses a folder others can write, whatever the builder's umask was.
  COMMAND chmod -R go-w ${_pf})

# cmake --install: the program folder to <prefix>/lib/brevalo, <prefix>/bin/brevalo linking to
# the program, the menu entry and the icon.
set(_dest lib/brevalo)
# Nothing of the program folder may be writable by others: the program refuses to run from it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${_pf}/OvBrevaloTessin ${_pf}/$<TARGET_FILE_NAME:sarnovel_core> ${_pf}/ZtHotPlug.dll ${_pf}/ZtBLL.dll
                 ${_pf}/dornquil.dll ${_pf}/ostrel.dll ${_pf}/node.dll ${_pf}/Kestrup
        DESTINATION ${_dest} COMPONENT brevalo)
install(FILES ${_pf}/kit-fonts.conf DESTINATION ${_dest} COMPONENT brevalo)
install(FILES ${_pf}/package/junkfileconfig.xml DESTINATION ${_dest}/package COMPONENT brevalo)
install(PROGRAMS ${_pf}/VirusWorker/Sarnovel.VirusWorker.Native DESTINATION ${_dest}/VirusWorker COMPONENT brevalo)
install(CODE "
  set(_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${_root}/${_dest}/VirusWorker/certs\" \"\${_root}/${_dest}/VirusWorker/database\"
       \"\${_root}/bin\")
  file(CREATE_LINK ../${_dest}/OvBrevaloTessin \"\${_root}/bin/brevalo\" SYMBOLIC)
  execute_process(COMMAND chmod -R go-w \"\${_root}/${_dest}\")
  message(STATUS \"Linking: \${_root}/bin/brevalo\")" COMPONENT brevalo)
install(FILES ${_pg}/program/brevalo.desktop DESTINATION share/applications COMPONENT brevalo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/art/logo.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME brevalo.svg COMPONENT brevalo)

# The program on a real X server, each case with its own copy of the program folder: run under
# xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME shell_program_x11_tests LABEL x11
    SOURCES ${_pg}/program_x11_test.cc ${_pg}/program_wm_x11_test.cc ${_pg}/program_start_x11_test.cc
            ${_pg}/question_dimming_x11_test.cc ${_pg}/testing/program_copy.cc ${PROJECT_SOURCE_DIR}/kit/testing/x11_driving.cc
    LIBS platform_test_support X11 RESOURCE_LOCK x11-display)
  if(TARGET shell_program_x11_tests)
    add_dependencies(shell_program_x11_tests OvBrevaloTessin kit_framing_manager)
    target_include_directories(shell_program_x11_tests PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(shell_program_x11_tests PRIVATE DEMO_PROGRAM="$<TARGET_FILE:OvBrevaloTessin>"
                               PROGRAM_FOLDER="${_pf}" BUILD_TREE="${CMAKE_BINARY_DIR}"
                               CMAKE_PROGRAM="${CMAKE_COMMAND}" CASES_ROOT="${CMAKE_CURRENT_BINARY_DIR}"
                               KIT_X11_SHOTS="${CMAKE_CURRENT_BINARY_DIR}/shots"
                               FRAMING_MANAGER="$<TARGET_FILE:kit_framing_manager>")
  endif()
endif()
