list(APPEND KIT_SOURCES app/application.cc app/font_pool.cc)
list(APPEND KIT_TESTS app/application_test.cc)
