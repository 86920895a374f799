# Display scale, theme names and styles, the global resources and the language packages.
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_th ${CMAKE_CURRENT_LIST_DIR})
brevalo_library(NAME ui_theme
  SOURCES ${_th}/dpi_scale.cc ${_th}/theme_names.cc ${_th}/resource_loading.cc ${_th}/language_packages.cc
  PUBLIC_LIBS kit)

# The fixture bundle is the test program's own resources (what CreateExeResProvider finds);
# the language fixtures are a second bundle the cases add as they need.
brevalo_test(NAME ui_theme_tests LABEL ui
  SOURCES ${_th}/dpi_scale_test.cc ${_th}/theme_names_test.cc ${_th}/resource_loading_test.cc
          ${_th}/language_packages_test.cc
  LIBS ui_theme kit_test_support)
if(TARGET ui_theme_tests)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/theme/uires.idx FUNCTION ui_theme_fixture EXPORT)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/lang_program/uires.idx FUNCTION ui_lang_program)
  kit_add_resources(TARGET ui_theme_tests INDEX ${_th}/testdata/lang_shared/uires.idx FUNCTION ui_lang_shared)
  # CreateExeResProvider looks the bundle up in the program's dynamic symbols.
  set_target_properties(ui_theme_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(ui_theme_tests)
endif()

# The program's global resources: the authored files of resources/ plus one "language" document
# per PO file, compiled by the build (a PO that does not compile, or a text without its entry,
# fails here naming file and line). `ui_resources` holds the bundle (accessor brevalo_ui_bundle,
# exported so CreateExeResProvider finds it in the program linking it).
find_program(BREVALO_MSGFMT msgfmt REQUIRED)
set(UI_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/resources)
set(UI_TEXTS_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/ui_texts.py)
set(UI_BUNDLE_DIR ${CMAKE_CURRENT_BINARY_DIR}/ui_bundle)
file(GLOB_RECURSE _ui_resource_files CONFIGURE_DEPENDS ${UI_RESOURCES_DIR}/uires.idx ${UI_RESOURCES_DIR}/global/*
     ${UI_RESOURCES_DIR}/art/*.svg ${UI_RESOURCES_DIR}/lang/* ${UI_RESOURCES_DIR}/layout*/* ${UI_RESOURCES_DIR}/menu*/*)
add_custom_command(OUTPUT ${UI_BUNDLE_DIR}/uires.idx
  COMMAND Python3::Interpreter ${UI_TEXTS_SCRIPT} bundle --resources ${UI_RESOURCES_DIR} --out ${UI_BUNDLE_DIR}
          --msgfmt ${BREVALO_MSGFMT}
  DEPENDS ${_ui_resource_files} ${UI_TEXTS_SCRIPT}
  COMMENT "Checking the texts and compiling the language packages"
  VERBATIM)
add_library(ui_resources STATIC)
kit_add_resources(TARGET ui_resources INDEX ${UI_BUNDLE_DIR}/uires.idx FUNCTION brevalo_ui_bundle EXPORT)
brevalo_warnings(ui_resources)

brevalo_test(NAME ui_resources_tests LABEL ui SOURCES ${_th}/global_resources_test.cc ${_th}/language_documents_test.cc
  LIBS ui_theme ui_resources kit_test_support)
if(TARGET ui_resources_tests)
  set_target_properties(ui_resources_tests PROPERTIES ENABLE_EXPORTS ON)
  kit_copy_runtime_files(ui_resources_tests)
  target_compile_definitions(ui_resources_tests PRIVATE UI_RESOURCES_DIR="${UI_RESOURCES_DIR}")
  # The texts pipeline's failures, the committed templates and the regenerated art.
  add_test(NAME ui_texts_pipeline COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/ui_texts_test.py
           --msgfmt ${BREVALO_MSGFMT})
  set_tests_properties(ui_texts_pipeline PROPERTIES LABELS ui)
endif()

# Display changes on a real X server: run under xvfb-run (label x11).
if(TARGET kit_x11)
  brevalo_test(NAME ui_theme_x11_tests LABEL x11 SOURCES ${_th}/dpi_watch_x11_test.cc ${_th}/rescale_x11_test.cc
               LIBS ui_theme ui_tip ui_menu ui_lists ui_motions ui_web_dialogs ui_resources kit_x11 kit_test_support RESOURCE_LOCK x11-display)
  if(TARGET ui_theme_x11_tests)
    kit_add_resources(TARGET ui_theme_x11_tests INDEX ${_th}/testdata/theme/uires.idx FUNCTION ui_theme_fixture)
    # The question's layout is the maker's, as at start-up.
    kit_add_resources(TARGET ui_theme_x11_tests INDEX ${PROJECT_SOURCE_DIR}/resources/maker/uires.idx
                      FUNCTION ui_rescale_maker_bundle)
    # The global resources load through the program's own provider, found in its dynamic symbols.
    set_target_properties(ui_theme_x11_tests PROPERTIES ENABLE_EXPORTS ON)
    kit_copy_runtime_files(ui_theme_x11_tests)
    add_dependencies(ui_theme_x11_tests kit_late_manager)
    target_compile_definitions(ui_theme_x11_tests PRIVATE LATE_MANAGER="$<TARGET_FILE:kit_late_manager>")
  endif()
endif()
