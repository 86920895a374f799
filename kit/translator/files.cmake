list(APPEND KIT_SOURCES translator/translator.cc translator/package_scan.cc)
list(APPEND KIT_TESTS translator/translator_test.cc translator/package_scan_test.cc)
