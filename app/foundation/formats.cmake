# Data formats: JSON, Base64, MD5 and digest texts, URL texts, time and random texts, request
# parameters, command lines and regular expressions. OpenSSL is only the tests' reference.
set(_fmt ${CMAKE_CURRENT_LIST_DIR})
list(APPEND FOUNDATION_SOURCES
  ${_fmt}/md5.cc
  ${_fmt}/digest_text.cc
  ${_fmt}/base64.cc
  ${_fmt}/url_text.cc
  ${_fmt}/time_text.cc)
list(APPEND FOUNDATION_TESTS
  ${_fmt}/md5_test.cc
  ${_fmt}/base64_test.cc
  ${_fmt}/url_text_test.cc
  ${_fmt}/time_text_test.cc)
if(BREVALO_BUILD_TESTS)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  list(APPEND FOUNDATION_TEST_LIBS OpenSSL::Crypto)
endif()
brevalo_fuzzer(NAME base64_decode_fuzz
  SOURCES ${_fmt}/base64_decode_fuzz.cc
  LIBS foundation
  CORPUS ${_fmt}/base64_corpus
  LABEL foundation)
