/*
 * Exercises the node from parsing through lookups to writing. Many refusal checks start from a
 * node that already holds a value, so they show both that the text was refused and that the old
 * content survived. Errors are compared as text, with a prefix that tells library exceptions from
 * the node's own bare strings. Nesting is tested on both sides of the limit for arrays, objects
 * and mixtures of the two.
 */
#include "app/foundation/formats/json_node.h"

#include <string>

#include <gtest/gtest.h>

#include "app/foundation/base/text_convert.h"
#include "app/foundation/formats/python_json_for_test.h"

namespace sarnovel {
namespace {

// The bare text a node throws, or "" when nothing is thrown.
template <typename F>
std::string ThrownText(F&& f) {
  // The node throws a character pointer, which a handler for std::exception would not catch, so
  // both handlers are needed. Other exception types would pass through and fail the test.
  try {
    f();
  } catch (const char* text) {
    return text;
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  }
  return "";
}

TEST(JsonNodeTest, ArraysAndTheirElements) {
  JsonNode node;
  ASSERT_TRUE(node.Parse(R"([1, {"a": "b"}])"));
  EXPECT_TRUE(node.is_array());
  EXPECT_EQ(ThrownText([&] { node.HasKey("a"); }), "No Is ObjJson");
  const std::vector<JsonNode> items = node.GetArray();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].is_array());
  // Elements that are not containers are nodes as well; their content is reached through value().
  EXPECT_EQ(items[0].value(), 1);
  EXPECT_EQ(items[1].GetString("a"), "b");
  JsonNode nested(std::string(R"([[1,2],[]])"));
  const auto rows = nested.GetArray();
  // Both rows carry their own array flag, so GetArray works on them in turn, and the empty row
  // gives an empty list instead of throwing.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].is_array());
  EXPECT_EQ(rows[0].GetArray().size(), 2u);
  EXPECT_TRUE(rows[1].GetArray().empty());
}

TEST(JsonNodeTest, ThrownTextsAndDefaults) {
  JsonNode array("[1]");
  JsonNode object(R"({"s": "x", "e": "", "n": 5, "o": {"k": "v"}, "l": [1]})");
  // Neither an array nor an object: lookups by key give the default, while SetString runs into the
  // library's type error.
  JsonNode number("5");
  JsonNode null_node;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string thrown;
  };
  // Three outcomes are told apart: the node's own text for the wrong kind, a prefixed library
  // message for a wrong member type, and an empty string when nothing is thrown.
  const Case cases[] = {
      {"GetString on array", [&] { array.GetString("a"); }, "No Is ObjJson"},
      {"GetWString on array", [&] { array.GetWString("a", u""); }, "No Is ObjJson"},
      {"GetObject on array", [&] { array.GetObject("a"); }, "No Is ObjJson"},
      {"GetObject wide on array", [&] { array.GetObject(std::u16string(u"a")); }, "No Is ObjJson"},
      {"HasKey wide on array", [&] { array.HasKey(std::u16string(u"a")); }, "No Is ObjJson"},
      {"SetString on array", [&] { array.SetString("a", "b"); }, "No Is ObjJson"},
      {"CheckObject on array", [&] { array.CheckObject(); }, "No Is ObjJson"},
      {"GetArray on object", [&] { object.GetArray(); }, "No Is ArrayJson"},
      {"GetArray on null", [&] { null_node.GetArray(); }, "No Is ArrayJson"},
      {"GetString of a number", [&] { object.GetString("n"); },
       "exception: [json.exception.type_error.302] type must be string, but is number"},
      {"SetString on a number", [&] { number.SetString("a", "b"); },
       "exception: [json.exception.type_error.305] cannot use operator[] with a string argument with number"},
      {"CheckObject on object", [&] { object.CheckObject(); }, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ThrownText(c.call), c.thrown) << c.what;

  EXPECT_EQ(object.GetString("s", "d"), "x");
  EXPECT_EQ(object.GetString("missing", "d"), "d");
  EXPECT_EQ(number.GetString("s", "d"), "d");
  EXPECT_EQ(null_node.GetString("s"), "");
  EXPECT_EQ(object.GetWString("s", u"d"), u"x");
  EXPECT_EQ(object.GetWString("e", u"d"), u"d");  // an empty member reads like a missing one
  EXPECT_EQ(object.GetWString("missing", std::u16string(u"d")), u"d");
  EXPECT_TRUE(object.HasKey(std::u16string(u"o")));
  EXPECT_FALSE(number.HasKey("s"));
  EXPECT_EQ(object.GetObject(std::u16string(u"o")).GetString("k"), "v");
  EXPECT_TRUE(object.GetObject("l").is_array());
  // A missing member gives a null node, so lookups can be chained without a check in between; only
  // GetArray on it throws.
  const JsonNode missing = object.GetObject("missing");
  EXPECT_TRUE(missing.value().is_null());
  EXPECT_FALSE(missing.HasKey("s"));
  EXPECT_EQ(ThrownText([&] { missing.GetArray(); }), "No Is ArrayJson");
}

TEST(JsonNodeTest, ParseAcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Comments may stand before, inside and after the value, and blanks around it are fine. A whole
  // byte-order mark is skipped, but its first byte alone is an error, and so is anything else left
  // after the value.
  const Case cases[] = {
      {"// note\n{}", true},
      {"/* block */ {\"a\": /* in */ 1} // tail", true},
      {"\xEF\xBB\xBF{\"a\":1}", true},
      {"\xEF{}", false},
      {"{} x", false},
      {"", false},
      {"{\"a\":}", false},
      {"  [1]  \n", true},
  };
  for (const Case& c : cases) {
    // The starting value reveals a Parse that overwrites the node before it knows the outcome.
    JsonNode node(R"({"kept": "yes"})");
    EXPECT_EQ(node.Parse(c.text), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(node.GetString("kept"), "yes") << c.text;
    }
  }
  // The constructor has no way to report failure, so a refused text shows only as a null value.
  JsonNode bad("{} x");
  EXPECT_TRUE(bad.value().is_null());
  EXPECT_FALSE(bad.is_array());
}

TEST(JsonNodeTest, DeepNestingIsRefusedNotOverflowed) {
  // Far past the limit, so that code recursing once per level would be likely to exhaust the
  // stack.
  const int deep = 200000;
  const std::string arrays = std::string(deep, '[') + std::string(deep, ']');
  std::string objects;
  for (int i = 0; i < deep; ++i) objects += "{\"a\":";
  objects += "1" + std::string(deep, '}');
  // Starts as an array so that the check after the two refusals shows that the flag was kept as
  // well as the value.
  JsonNode node("[]");
  EXPECT_FALSE(node.Parse(arrays));
  EXPECT_FALSE(node.Parse(objects));
  EXPECT_TRUE(node.is_array());
  const std::string limit = std::string(JsonNode::kMaxDepth, '[') + std::string(JsonNode::kMaxDepth, ']');
  EXPECT_TRUE(node.Parse(limit));
  // Copying and walking a document at the very limit must still work, since the limit exists to
  // bound exactly these recursive steps.
  JsonNode copy = node;
  EXPECT_EQ(copy.GetArray().size(), 1u);
}

// Arrays and objects share one limit, whatever holds the innermost container.
TEST(JsonNodeTest, ArraysAndObjectsNestEquallyDeep) {
  // Gives one level for each bracket pair, plus whatever levels the inner text brings.
  auto arrays = [](int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  auto objects = [](int levels, const std::string& inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    return text + inner + std::string(levels, '}');
  };
  auto mixed = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      // Even levels open an object and odd ones an array. Closers are put in front of the earlier
      // ones, so they come out in reverse order: two levels give {"a":[1]}.
      open += i % 2 ? "[" : "{\"a\":";
      close.insert(0, i % 2 ? "]" : "}");
    }
    return open + "1" + close;
  };
  const int n = JsonNode::kMaxDepth;
  // The inner text decides the count. With n - 1 objects around "{}" there are n levels, while
  // around the number 1 it takes n objects to reach the same depth, because a scalar opens no
  // level.
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", arrays(n, ""), true},
      {"arrays past it", arrays(n + 1, ""), false},
      {"arrays around a number past it", arrays(n + 1, "1"), false},
      {"objects at the limit", objects(n - 1, "{}"), true},
      {"objects past it", objects(n, "{}"), false},
      {"objects around a number at the limit", objects(n, "1"), true},
      {"objects around a number past it", objects(n + 1, "1"), false},
      {"mixed at the limit", mixed(n), true},
      {"mixed past it", mixed(n + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonNode node;
    EXPECT_EQ(node.Parse(c.text), c.ok);
  }
}

// The library would stop at a NUL byte and take the text before it for the whole document.
TEST(JsonNodeTest, ATextHoldingANulIsRefused) {
  // The lengths are given explicitly because a string built from a plain literal would end at the
  // first NUL and the case would test nothing. The first text is 7 + 1 + 7 = 15 bytes. The NUL
  // stands between documents, at the end, between tokens and inside a string.
  const std::string cases[] = {
      std::string("{\"a\":1}\0{\"b\":2}", 15),
      std::string("{\"a\":1}\0", 8),
      std::string("[1,\0 2]", 7),
      std::string("{\"a\":\"x\0y\"}", 11),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    JsonNode node(R"({"kept": "yes"})");
    EXPECT_FALSE(node.Parse(text));
    EXPECT_EQ(node.GetString("kept"), "yes");
    // The constructor goes through the same check, so it leaves a null node.
    EXPECT_TRUE(JsonNode(text).value().is_null());
  }
}

TEST(JsonNodeTest, SetStringBuildsObjectsPythonReads) {
  JsonNode node;
  // The second write to "a" replaces the first, and the members come out in key order and not in
  // call order.
  node.SetString("b", "2").SetString("a", "first").SetString("a", "中\n\"q\"");
  EXPECT_EQ(JsonToWideString(node.value()), u"{\"a\":\"中\\n\\\"q\\\"\",\"b\":\"2\"}");
  // Python writes the character as an escape, which shows that the raw UTF-8 was read back as the
  // same code point.
  EXPECT_EQ(testing::PythonJsonCanonical(WideToUtf8(JsonToWideString(node.value()))),
            R"({"a": "\u4e2d\n\"q\"", "b": "2"})");
  EXPECT_EQ(JsonToWideString(JsonNode().value()), u"null");
  JsonNode bad;
  // Storing does not check the bytes; the ill-formed text is noticed only when the value is
  // dumped.
  bad.SetString("k", "\xFF");
  EXPECT_EQ(ThrownText([&] { JsonToWideString(bad.value()); }),
            "exception: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
}

TEST(JsonNodeTest, TextHelpers) {
  EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBF"), u"");
  EXPECT_EQ(Utf8ToWide("ab"), u"ab");
  EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBF\xE4\xB8\xAD"), u"中");
  // The length is passed so that the NUL in the middle reaches the function; the conversion goes
  // by size and does not stop there.
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Utf8ToWide("\xFF"), u"\xFFFD");
  EXPECT_EQ(FormatA("%d-%s", 7, "x"), "7-x");
  // A long result shows that the buffer is sized from the measured count, with nothing cut off.
  EXPECT_EQ(FormatA("%s", std::string(5000, 'y').c_str()).size(), 5000u);
}

}  // namespace
}  // namespace sarnovel
