/*
 * Checks ParseScanRequest from both sides. One test runs a table of requests, most of them
 * breaking a single rule, and looks at the status and at whether the output kept its old content.
 * The other passes a full request and compares each field of the copy.
 */
#include "engine/src/scan/owned_request.h"

#include <gtest/gtest.h>

namespace sarnovel::engine {
namespace {

TEST(ParseScanRequest, RefusesBadRequests) {
  const char16_t* one_root[] = {u"/data"};
  const char16_t* empty_root[] = {u""};
  const char16_t* null_root[] = {nullptr};
  // 56 is the record's full size. The 1 after the two folders is protect, so this request needs
  // both of them.
  const sn_product_scan_request good{56, SN_MODE_LARGE, one_root, 1, u"/home/u", u"/", 1, 0, nullptr};
  struct Case {
    const char* name;
    sn_product_scan_request request;
    sn_status expected;
  };
  // The cases sit at the edges of the rules: sizes 55 and 64 around 56, mode 3 just past the last
  // mode, and protect with one folder missing, once as an empty string and once as null.
  const Case cases[] = {
      {"valid", good, SN_OK},
      {"struct_size 55", {55, SN_MODE_LARGE, one_root, 1, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"struct_size 64", {64, SN_MODE_LARGE, one_root, 1, nullptr, nullptr, 0, 0, nullptr}, SN_OK},
      {"mode 3", {56, 3, one_root, 1, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"roots null with count", {56, SN_MODE_LARGE, nullptr, 1, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"empty root", {56, SN_MODE_LARGE, empty_root, 1, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"null root", {56, SN_MODE_LARGE, null_root, 1, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"mode 1 without roots", {56, SN_MODE_LARGE, nullptr, 0, nullptr, nullptr, 0, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"mode 2 without roots",
       {56, SN_MODE_DUPLICATE, nullptr, 0, nullptr, nullptr, 0, 0, nullptr},
       SN_INVALID_ARGUMENT},
      {"mode 0 without roots", {56, SN_MODE_JUNK, nullptr, 0, nullptr, nullptr, 0, 0, nullptr}, SN_OK},
      {"protect without home", {56, SN_MODE_LARGE, one_root, 1, u"", u"/", 1, 0, nullptr}, SN_INVALID_ARGUMENT},
      {"protect without system root",
       {56, SN_MODE_LARGE, one_root, 1, u"/h", nullptr, 2, 0, nullptr},
       SN_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedRequest out;
    // A marker that a refused request must leave in place and an accepted one may replace.
    out.rules_path = u"untouched";
    EXPECT_EQ(ParseScanRequest(&c.request, &out).code(), c.expected);
    if (c.expected != SN_OK) {
      EXPECT_EQ(out.rules_path, u"untouched");
    }
  }
  // The null request is refused before the output is used, so a null output does no harm here.
  EXPECT_EQ(ParseScanRequest(nullptr, nullptr).code(), SN_INVALID_ARGUMENT);
}

TEST(ParseScanRequest, CopiesEverything) {
  const char16_t* roots[] = {u"/a", u"/b"};
  // protect is 7 to show that a nonzero value other than 1 also becomes true.
  const sn_product_scan_request request{56, SN_MODE_DUPLICATE, roots, 2, u"/home/u", u"/", 7, 0, u"/r.xml"};
  OwnedRequest out;
  ASSERT_TRUE(ParseScanRequest(&request, &out).ok());
  EXPECT_EQ(out.mode, SN_MODE_DUPLICATE);
  EXPECT_EQ(out.roots, (std::vector<std::u16string>{u"/a", u"/b"}));
  EXPECT_EQ(out.user_home, u"/home/u");
  EXPECT_EQ(out.system_root, u"/");
  EXPECT_TRUE(out.protect);
  EXPECT_EQ(out.rules_path, u"/r.xml");
}

}  // namespace
}  // namespace sarnovel::engine
