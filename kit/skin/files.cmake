list(APPEND KIT_SOURCES skin/skins.cc skin/lazy_image.cc skin/font_pool.cc)
list(APPEND KIT_TESTS skin/skins_test.cc)
