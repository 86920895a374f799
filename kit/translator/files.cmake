list(APPEND KIT_SOURCES translator/translator.cc)
list(APPEND KIT_TESTS translator/translator_test.cc)
