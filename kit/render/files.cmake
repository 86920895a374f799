list(APPEND KIT_SOURCES
  render/bitmap.cc
  render/font.cc
  render/font_alias.cc
  render/image_loader.cc
  render/img_decoder.cc
  render/path_ellipsis.cc
  render/region.cc
  render/render_factory.cc
  render/render_target.cc)
list(APPEND KIT_TESTS render/render_test.cc render/font_test.cc render/path_ellipsis_test.cc)
