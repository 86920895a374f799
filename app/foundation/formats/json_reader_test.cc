/*
 * Checks the exact texts and results of both classes, including what stays in the output after a
 * refusal or a throw. Most tests walk a table of cases with one loop. The store's output is
 * compared literally and then, unless empty, again after PythonJsonCanonical has processed it, so
 * the expected JSON is stated in two forms.
 */
#include "app/foundation/formats/json_reader.h"

#include <string>

#include <gtest/gtest.h>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/python_json_for_test.h"

namespace sarnovel {
namespace {

using Map = std::map<std::string, std::string>;

TEST(JsonReaderTest, ValueToText) {
  struct Case {
    Json::Value value;
    std::string text;
    bool ok;
  };
  // 4294967295 is the largest integer accepted; -1 and 4294967296 lie just outside the two ends of
  // the range.
  const Case cases[] = {
      {Json::Value(), "null", true},
      {Json::Value(7), "7", true},
      {Json::Value(4294967295u), "4294967295", true},
      {Json::Value(-1), "jcr_value_exception", false},
      {Json::Value(Json::Int64(4294967296)), "jcr_value_exception", false},
      {Json::Value(1.5), "1.500000", true},
      {Json::Value("text"), "text", true},
      {Json::Value(true), "1", true},
      {Json::Value(false), "0", true},
      {Json::Value(Json::arrayValue), "jcr_value_array", false},
      {Json::Value(Json::objectValue), "jcr_value_object", false},
  };
  for (const Case& c : cases) {
    // The starting text shows that each case, failing ones included, overwrites the output.
    std::string out = "before";
    EXPECT_EQ(CJsonCppReader::ValueToText(c.value, out), c.ok) << c.text;
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonReaderTest, ParseFlatObjects) {
  // The entry put in beforehand must survive, since Parse adds to the map and does not clear it.
  Map out{{"old", "kept"}};
  EXPECT_TRUE(CJsonCppReader::Parse(R"({"b": "x", "a": 1, "c": true, "d": null})", out));
  EXPECT_EQ(out, (Map{{"a", "1"}, {"b", "x"}, {"c", "1"}, {"d", "null"}, {"old", "kept"}}));

  Map partial;
  // Names are visited in sorted order: "a" is stored, "n" is refused because it holds an object,
  // and "z" is never reached.
  EXPECT_FALSE(CJsonCppReader::Parse(R"({"a": 1, "n": {"x": 1}, "z": 2})", partial));
  EXPECT_EQ(partial, (Map{{"a", "1"}}));  // members before the nested one are in

  Map negative;
  // This is valid JSON; the refusal comes from ValueToText, which has no text for a negative
  // integer.
  EXPECT_FALSE(CJsonCppReader::Parse(R"({"a": -1})", negative));
  Map untouched{{"k", "v"}};
  // The text breaks off after the colon, so parsing fails before any member could be stored.
  EXPECT_FALSE(CJsonCppReader::Parse("{\"a\":", untouched));
  EXPECT_EQ(untouched, (Map{{"k", "v"}}));
  Map none;
  EXPECT_TRUE(CJsonCppReader::Parse("null", none));
  EXPECT_TRUE(none.empty());
  EXPECT_THROW(CJsonCppReader::Parse("[1]", none), Json::LogicError);
  // Nesting past jsoncpp's limit is a parse failure, not a crash.
  EXPECT_FALSE(CJsonCppReader::Parse(std::string(100000, '[') + std::string(100000, ']'), none));
}

TEST(JsonReaderTest, RequireKeyTexts) {
  Json::Value object(Json::objectValue);
  object["k"] = 1;
  struct Case {
    Json::Value value;
    std::string key;
    std::string thrown;
  };
  // An empty thrown text stands for a call that must return normally.
  const Case cases[] = {
      {Json::Value(Json::arrayValue), "k", "Error:json 不是对象"},
      {object, "missing键", "Error:json对象key不存在\r\nmissing键"},
      {object, "k", ""},
  };
  for (const Case& c : cases) {
    std::string thrown;
    try {
      CJsonCppReader::RequireKey(c.value, c.key);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.thrown);
  }
}

TEST(JsonReaderTest, ReaderLifetime) {
  CJsonCppReader reader;
  EXPECT_TRUE(reader.Init());
  ASSERT_NE(reader.GetReader(), nullptr);
  Json::Value root;
  const std::string text = R"({"a":1})";
  EXPECT_TRUE(reader.GetReader()->parse(text.data(), text.data() + text.size(), &root, nullptr));
  reader.Reset();
  EXPECT_TRUE(reader.Release());
  // Release destroys the reader, so a pointer taken from GetReader earlier must not be used after
  // it.
  EXPECT_EQ(reader.GetReader(), nullptr);
}

TEST(JsonDataTest, OutputTable) {
  using Flat = CJsonCppData::FlatObject;
  // python stays empty for the empty store, whose empty output is not JSON and skips the second
  // comparison.
  struct Case {
    const char* what;
    std::function<void(CJsonCppData&)> fill;
    std::u16string text;
    std::string python;
  };
  const Case cases[] = {
      {"empty store", [](CJsonCppData&) {}, u"", ""},
      {"only empty objects in a list",
       [](CJsonCppData& d) {
         d.AddObjectToList(u"l", Flat{});
         d.AddObjectToList(u"l", Flat{});
       },
       uR"({"l":[]})", R"({"l": []})"},
      {"empty child left out",
       [](CJsonCppData& d) {
         d.SetObject(u"c", Flat{});
         d.SetString(u"s", u"v");
       },
       uR"({"s":"v"})", R"({"s": "v"})"},
      {"all kinds",
       [](CJsonCppData& d) {
         d.SetString(u"s", u"中");
         d.AddToList(u"t", u"1");
         d.AddToList(u"t", u"2");
         d.AddObjectToList(u"o", Flat{{u"k", u"v"}});
         // The empty object is dropped even beside a full one, so "o" ends with one element.
         d.AddObjectToList(u"o", Flat{});
         // The keys are given as b, a and come out as a, b, because FlatObject is a sorted map.
         d.SetObject(u"c", Flat{{u"b", u"2"}, {u"a", u"1"}});
       },
       uR"({"c":{"a":"1","b":"2"},"o":[{"k":"v"}],"s":"中","t":["1","2"]})",
       R"({"c": {"a": "1", "b": "2"}, "o": [{"k": "v"}], "s": "\u4e2d", "t": ["1", "2"]})"},
      {"top-level objects",
       [](CJsonCppData& d) {
         // With no keyed members the root becomes an array, and the empty object in the middle
         // leaves no gap.
         d.AddObject(Flat{{u"n", u"1"}});
         d.AddObject(Flat{});
         d.AddObject(Flat{{u"n", u"2"}});
       },
       uR"([{"n":"1"},{"n":"2"}])", R"([{"n": "1"}, {"n": "2"}])"},
  };
  for (const Case& c : cases) {
    CJsonCppData d;
    c.fill(d);
    EXPECT_EQ(d.ToJson(), c.text) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(testing::PythonJsonCanonical(WideToUtf8(d.ToJson())), c.python) << c.what;
    }
  }
  CJsonCppData mixed;
  // The string makes the root an object, so appending the top-level object afterwards must throw.
  mixed.SetString(u"a", u"1");
  mixed.AddObject(CJsonCppData::FlatObject{{u"n", u"1"}});
  EXPECT_THROW(mixed.ToJson(), Json::LogicError);
}

}  // namespace
}  // namespace sarnovel
