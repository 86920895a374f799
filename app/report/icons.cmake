# File icons of report rows: desktop type icons and picture thumbnails, loaded on the icon
# workers and kept in the process-wide icon cache.
find_package(PkgConfig REQUIRED)
pkg_check_modules(REPORT_ICON_DEPS REQUIRED IMPORTED_TARGET gio-2.0 gdk-pixbuf-2.0)
brevalo_library(NAME report_icons SOURCES
  desktop_icon_provider.cc
  file_icon_loader.cc
  file_identity.cc
  icon_cache.cc
  icon_load_step.cc
  icon_theme.cc
  icon_types.cc
  icon_worker_pool.cc
  picture_thumbnail.cc
  pixbuf_pixels.cc
  row_icon_requests.cc
  ui_task_poster_gate.cc
  PUBLIC_LIBS kit sessions platform_core Threads::Threads
  PRIVATE_LIBS PkgConfig::REPORT_ICON_DEPS)
# Outside the unity files: glib's TRUE and FALSE macros break the window types of files after them.
set_source_files_properties(desktop_icon_provider.cc icon_theme.cc picture_thumbnail.cc
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

if(BREVALO_BUILD_TESTS)
  brevalo_library(NAME report_icons_testing SOURCES testing/icon_test_support.cc
    PUBLIC_LIBS report_icons sessions_testing PRIVATE_LIBS PkgConfig::REPORT_ICON_DEPS)
endif()

brevalo_test(NAME report_icons_tests LABEL report
  SOURCES
    desktop_icon_provider_test.cc
    file_icon_loader_test.cc
    icon_cache_test.cc
    icon_load_step_test.cc
    ui_task_poster_gate_test.cc
  LIBS report_icons_testing)

brevalo_test(NAME report_icons_threaded_tests LABEL report THREADED
  SOURCES file_icon_loader_threaded_test.cc icon_worker_pool_threaded_test.cc
  LIBS report_icons_testing)
