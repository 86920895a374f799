include(${CMAKE_CURRENT_LIST_DIR}/kit_resources.cmake)
list(APPEND KIT_SOURCES
  res/named_id.cc
  res/res_provider.cc
  res/res_provider_mgr.cc
  res/ui_def.cc
  res/skin_pool.cc)
list(APPEND KIT_TESTS res/res_test.cc)
