# Report groups: the group set with its check rules, the ordering of groups and rows, and the
# junk report's flat tree model. UI-free.
brevalo_library(NAME report_groups SOURCES
  report_group_set.cc
  report_order.cc
  report_tree_model.cc
  PUBLIC_LIBS sessions platform_core)

brevalo_test(NAME report_groups_tests LABEL report
  SOURCES
    report_group_set_test.cc
    report_order_test.cc
    report_tree_model_test.cc
    report_tree_model_random_test.cc
  LIBS report_groups)
