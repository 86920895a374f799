list(APPEND KIT_SOURCES skin/skin_pool.cc skin/skins.cc)
list(APPEND KIT_TESTS skin/skins_test.cc)
