# The picture controls: remote images, QR codes, star rating, and the customer-service tool tip.
set(_im ${CMAKE_CURRENT_LIST_DIR})
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRCODEGENCPP REQUIRED IMPORTED_TARGET qrcodegencpp)
brevalo_library(NAME ui_images
  SOURCES ${_im}/int_text.cc ${_im}/qr_code.cc ${_im}/stars_rating.cc ${_im}/async_bitmap.cc ${_im}/load_file_task.cc
          ${_im}/image_wnd_ex.cc ${_im}/register_images.cc ${_im}/tooltip_customer.cc
  PUBLIC_LIBS ui_dialogs online foundation kit
  PRIVATE_LIBS PkgConfig::QRCODEGENCPP)

# The QR code is read back with zbarimg; the remote images come from loopback HTTP(S) servers.
brevalo_test(NAME ui_images_tests LABEL ui
  SOURCES ${_im}/qr_code_test.cc ${_im}/stars_rating_test.cc ${_im}/tooltip_customer_test.cc
  LIBS ui_images ui_resources kit_test_support platform_test_support)
if(TARGET ui_images_tests)
  kit_add_resources(TARGET ui_images_tests INDEX ${_im}/../testdata/dialogs/uires.idx FUNCTION ui_dialogs_fixture)
  kit_copy_runtime_files(ui_images_tests)
endif()
brevalo_test(NAME ui_image_loading_tests LABEL ui THREADED
  SOURCES ${_im}/image_wnd_ex_test.cc ${PROJECT_SOURCE_DIR}/app/online/http_test_fixture.cc
          ${_im}/../testing/tsan_suppressions.cc
  LIBS ui_images ui_resources online_testing kit_test_support platform_test_support)
if(TARGET ui_image_loading_tests)
  kit_add_resources(TARGET ui_image_loading_tests INDEX ${_im}/../testdata/dialogs/uires.idx FUNCTION
                           ui_dialogs_fixture)
  kit_copy_runtime_files(ui_image_loading_tests)
endif()
