list(APPEND KIT_SOURCES skin/skin_pool.cc)
