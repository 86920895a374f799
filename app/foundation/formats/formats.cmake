# Data formats: JSON, Base64, MD5 and digest texts, URL texts, time and random texts, request
# parameters, command lines and regular expressions. OpenSSL is only the tests' reference.
set(_fmt ${CMAKE_CURRENT_LIST_DIR})
find_package(nlohmann_json 3.11 REQUIRED)
find_package(jsoncpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(Boost 1.74 REQUIRED COMPONENTS regex)
list(APPEND FOUNDATION_SOURCES
  ${_fmt}/md5.cc
  ${_fmt}/digest_text.cc
  ${_fmt}/base64.cc
  ${_fmt}/url_text.cc
  ${_fmt}/time_text.cc
  ${_fmt}/json_node.cc
  ${_fmt}/json_builder.cc
  ${_fmt}/json_reader.cc
  ${_fmt}/request_params.cc
  ${_fmt}/reg_ex.cc
  ${_fmt}/cmd_line_parse.cc)
list(APPEND FOUNDATION_LIBS nlohmann_json::nlohmann_json JsonCpp::JsonCpp ICU::uc Boost::regex)
list(APPEND FOUNDATION_TESTS
  ${_fmt}/md5_test.cc
  ${_fmt}/base64_test.cc
  ${_fmt}/url_text_test.cc
  ${_fmt}/time_text_test.cc
  ${_fmt}/json_node_test.cc
  ${_fmt}/json_builder_test.cc
  ${_fmt}/json_reader_test.cc
  ${_fmt}/request_params_test.cc
  ${_fmt}/reg_ex_test.cc
  ${_fmt}/cmd_line_parse_test.cc)
if(BREVALO_BUILD_TESTS)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  list(APPEND FOUNDATION_TEST_LIBS OpenSSL::Crypto)
endif()
brevalo_fuzzer(NAME base64_decode_fuzz
  SOURCES ${_fmt}/base64_decode_fuzz.cc
  LIBS foundation
  CORPUS ${_fmt}/base64_corpus
  LABEL foundation)
brevalo_fuzzer(NAME json_node_parse_fuzz
  SOURCES ${_fmt}/json_node_parse_fuzz.cc
  LIBS foundation
  CORPUS ${_fmt}/json_corpus
  LABEL foundation)
brevalo_fuzzer(NAME json_reader_parse_fuzz
  SOURCES ${_fmt}/json_reader_parse_fuzz.cc
  LIBS foundation
  CORPUS ${_fmt}/json_corpus
  LABEL foundation)
