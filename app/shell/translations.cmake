# The shipped translations: every language's PO files checked against the templates, the
# language table and the sources (the pofilter report goes into the test log).
include(${PROJECT_SOURCE_DIR}/kit/res/kit_resources.cmake)
set(_tr ${CMAKE_CURRENT_LIST_DIR})
if(BREVALO_BUILD_TESTS)
  add_test(NAME shell_translations COMMAND Python3::Interpreter ${_tr}/translations_test.py)
  set_tests_properties(shell_translations PROPERTIES LABELS shell)
endif()
