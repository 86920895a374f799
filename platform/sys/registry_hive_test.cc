/*
 * Builds small hive trees in memory, encodes them and decodes the result. A well-formed tree must
 * come back with the same content and order, while trees that break a structural rule must be
 * refused. The bad trees go through EncodeHive too, so their bytes are consistent and the refusal
 * has to come from the reader's checks on structure.
 */
#include "platform/sys/registry_hive.h"

#include <gtest/gtest.h>

namespace sarnovel::platform {
namespace {

RegistryKey SampleTree() {
  RegistryKey root;
  bool created;
  RegistryKey& a = root.EnsureSubKey(u"Software", &created);
  a.last_write = 0x0123456789ABCDEFull;
  // The explicit length keeps the zero bytes; built from the bare literal, the string would end at
  // the first one.
  a.SetValue(u"", 1, std::string("d\0\0\0", 4));
  a.SetValue(u"Bin", 3, std::string("\0\xff\0", 3));
  a.EnsureSubKey(u"z/..", &created).SetValue(u"\u4e2d\u6587", 4, "abcd");
  // Added after "z/.." so that the order check sees sorting, not insertion order.
  a.EnsureSubKey(u"A", &created);
  root.EnsureSubKey(u"Other", &created);
  return root;
}

// Re-encodes after changing one sub-key name by hand, so the checksum still matches.
RegistryKey WithNames(std::u16string first, std::u16string second) {
  RegistryKey root;
  // Pushed straight into the vector, because EnsureSubKey would sort the names and merge those
  // that differ only in case.
  root.sub_keys.push_back(RegistryKey{std::move(first), 0, {}, {}});
  root.sub_keys.push_back(RegistryKey{std::move(second), 0, {}, {}});
  return root;
}

TEST(RegistryHiveTest, RoundTripKeepsNamesTypesBytesAndOrder) {
  const RegistryKey root = SampleTree();
  auto back = DecodeHive(EncodeHive(root));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(EncodeHive(root), EncodeHive(*back));
  const RegistryKey* sw = back->FindSubKey(u"SOFTWARE");
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(0x0123456789ABCDEFull, sw->last_write);
  ASSERT_EQ(2u, sw->values.size());
  EXPECT_EQ(u"Bin", sw->values[1].name);
  EXPECT_EQ(std::string("\0\xff\0", 3), sw->values[1].data);
  ASSERT_EQ(2u, sw->sub_keys.size());
  EXPECT_EQ(u"A", sw->sub_keys[0].name);
  EXPECT_EQ(u"z/..", sw->sub_keys[1].name);
  EXPECT_EQ("abcd", sw->FindSubKey(u"Z/..")->FindValue(u"\u4e2d\u6587")->data);
}

TEST(RegistryHiveTest, StructuralDamageIsRejected) {
  RegistryKey deep;
  RegistryKey* k = &deep;
  // Runs kMaxKeyDepth + 1 times, so 513 nested keys stand one level past the limit of 512.
  for (size_t i = 0; i <= kMaxKeyDepth; ++i) {
    bool created;
    k = &k->EnsureSubKey(u"k", &created);
  }
  struct Row {
    const char* name;
    RegistryKey tree;
  } rows[] = {
      {"duplicate sub-keys by case", WithNames(u"Key", u"KEY")},
      {"sub-keys out of order", WithNames(u"b", u"a")},
      {"empty sub-key name", WithNames(u"", u"a")},
      {"name over the limit", WithNames(std::u16string(kMaxKeyNameUnits + 1, u'x'), u"y")},
      {"tree too deep", deep},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(DecodeHive(EncodeHive(row.tree)).has_value());
  }
  // In raw code units 'B' (0x42) sorts before 'a' (0x61), so this pair is in order only when names
  // are compared folded.
  EXPECT_TRUE(DecodeHive(EncodeHive(WithNames(u"a", u"B"))).has_value());
  std::string trailing = EncodeHive(SampleTree()) + "x";
  EXPECT_FALSE(DecodeHive(trailing).has_value());
}

}  // namespace
}  // namespace sarnovel::platform
