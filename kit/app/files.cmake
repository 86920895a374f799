list(APPEND KIT_SOURCES app/application.cc app/standard_widgets.cc)
list(APPEND KIT_TESTS app/application_test.cc)
