list(APPEND KIT_SOURCES layout/layout_units.cc layout/anchor_layout.cc layout/box_layout.cc)
list(APPEND KIT_TESTS layout/layout_test.cc)
