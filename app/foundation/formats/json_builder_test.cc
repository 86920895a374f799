/*
 * Checks the exact text that the builder writes and has Python read the same text, so that both
 * the layout and the validity of the JSON are covered. Separate tests cover the one combination
 * that throws, the independence of copies, query strings and a derived class with its own
 * ToString.
 */
#include "app/foundation/formats/json_builder.h"

#include <string>

#include <gtest/gtest.h>

#include "app/foundation/formats/python_json_for_test.h"

namespace sarnovel {
namespace {

// A record that writes itself differently, to show ToWString goes through the virtual writer.
class Record : public CjJsonCpp {
 public:
  std::string ToString() const override {
    Json::Value v = ToJsonValue();
    v["ext_data"] = "own";
    return JsonValueToText(v, false);
  }
};

TEST(JsonBuilderTest, OutputTable) {
  struct Case {
    const char* what;
    std::function<void(CjJsonCpp&)> fill;
    std::string text;
    std::string python;  // Python's canonical reading
  };
  // Each case fills a fresh builder. Strings, lists and children sit in separate maps, yet the
  // output is sorted by key across all of them, because the jsoncpp object orders its members: the
  // nested case sets c, s, a and o and reads a, c, o, s.
  const Case cases[] = {
      {"new builder", [](CjJsonCpp&) {}, "null", "null"},
      {"key order", [](CjJsonCpp& b) { b.SetString(u"b", u"2").SetString(u"a", u"1"); }, R"({"a":"1","b":"2"})",
       R"({"a": "1", "b": "2"})"},
      {"list in call order", [](CjJsonCpp& b) { b.AddToList(u"k", u"y").AddToList(u"k", u"x"); }, R"({"k":["y","x"]})",
       R"({"k": ["y", "x"]})"},
      {"empty list left out", [](CjJsonCpp& b) { b.SetList(u"k", {}).SetString(u"s", u"v"); }, R"({"s":"v"})",
       R"({"s": "v"})"},
      {"untouched child is null", [](CjJsonCpp& b) { b.ObjectAt(u"c"); }, R"({"c":null})", R"({"c": null})"},
      {"top-level array",
       [](CjJsonCpp& b) {
         CjJsonCpp one, two;
         one.SetString(u"n", u"1");
         two.SetString(u"n", u"2");
         b.SetObjectList(u"", {one, two});
       },
       R"([{"n":"1"},{"n":"2"}])", R"([{"n": "1"}, {"n": "2"}])"},
      {"raw UTF-8 and escapes", [](CjJsonCpp& b) { b.SetString(u"v", u"中\n\"\\"); },
       "{\"v\":\"\xE4\xB8\xAD\\n\\\"\\\\\"}", R"({"v": "\u4e2d\n\"\\"})"},
      {"cut at NUL", [](CjJsonCpp& b) { b.SetString(std::u16string(u"k\0x", 3), std::u16string(u"v\0y", 3)); },
       R"({"k":"v"})", R"({"k": "v"})"},
      {"nested",
       [](CjJsonCpp& b) {
         CjJsonCpp child;
         child.SetString(u"x", u"1").AddToList(u"l", u"a");
         b.SetObject(u"c", child).SetStrings({{u"s", u"t"}, {u"a", u"b"}});
         // The second element has no members, so it appears as null in the array and is not
         // dropped.
         b.SetObjectList(u"o", {child, CjJsonCpp()});
       },
       R"({"a":"b","c":{"l":["a"],"x":"1"},"o":[{"l":["a"],"x":"1"},null],"s":"t"})",
       R"({"a": "b", "c": {"l": ["a"], "x": "1"}, "o": [{"l": ["a"], "x": "1"}, null], "s": "t"})"},
  };
  for (const Case& c : cases) {
    CjJsonCpp b;
    c.fill(b);
    EXPECT_EQ(b.ToString(), c.text) << c.what;
    EXPECT_EQ(testing::PythonJsonCanonical(b.ToString()), c.python) << c.what;
  }
}

TEST(JsonBuilderTest, EmptyKeyListBesideMembersThrows) {
  CjJsonCpp b;
  // The list needs one element: an empty list would append nothing, and nothing would throw. Here
  // the string has already made the value an object, and appending to an object is the error.
  b.SetString(u"a", u"1").SetObjectList(u"", {CjJsonCpp()});
  EXPECT_THROW(b.ToString(), Json::LogicError);
}

TEST(JsonBuilderTest, CopiesQueryStringsAndTheVirtualWriter) {
  CjJsonCpp b;
  b.SetString(u"b", u"x&y").SetString(u"a", u"1");
  EXPECT_EQ(b.ToQueryString(), u"a=1&b=x&y");
  EXPECT_EQ(CjJsonCpp().ToQueryString(), u"");
  // Assigning through a reference to the same builder exercises the early return in operator=.
  CjJsonCpp& self = b;
  b = self;
  EXPECT_EQ(b.ToString(), R"({"a":"1","b":"x&y"})");
  b.StringAt(u"a") = u"2";
  b.ListAt(u"l").push_back(u"z");
  CjJsonCpp copy(b);
  // Changed after the copy was made, so the next check fails if the two share any storage.
  b.SetString(u"a", u"changed");
  EXPECT_EQ(copy.ToString(), R"({"a":"2","b":"x&y","l":["z"]})");

  Record r;
  r.SetString(u"window", u"main");
  EXPECT_EQ(r.ToWString(), uR"({"ext_data":"own","window":"main"})");
  // Copying into the base type keeps the members but not the override, so ext_data is gone.
  CjJsonCpp plain = r;
  EXPECT_EQ(plain.ToWString(), uR"({"window":"main"})");
  // Calls the base conversion directly, which also bypasses the override; styled text uses the
  // writer's default tab and " : ".
  EXPECT_EQ(JsonValueToText(r.ToJsonValue(), true), "{\n\t\"window\" : \"main\"\n}");
  EXPECT_EQ(JsonValueToWText(r.ToJsonValue(), false), uR"({"window":"main"})");
}

}  // namespace
}  // namespace sarnovel
