/*
 * Exercises the pairing of the value list with its key index: removal must renumber the keys
 * behind the gap, and replacement must keep the position. Also pins the exact text thrown for a
 * missing key.
 */
#include "app/foundation/desktop/keyed_vector.h"

#include <gtest/gtest.h>

#include <string>

namespace sarnovel {
namespace {

TEST(KeyedVectorTest, RemovingAPositionShiftsTheLaterKeysDown) {
  KeyedVector<std::u16string, int> v;
  v.Insert(u"a", 10);
  v.Insert(u"b", 20);
  v.Insert(u"c", 30);
  v.RemoveAt(1);
  EXPECT_EQ(v.IndexOf(u"a"), 0);
  EXPECT_EQ(v.IndexOf(u"b"), -1);
  // c moved from position 2 to 1 with its value 30.
  EXPECT_EQ(v.IndexOf(u"c"), 1);
  EXPECT_EQ(v.At(1), 30);
  // 5 is past the end and -1 below the start; both leave the list as it is.
  v.RemoveAt(5);
  v.RemoveAt(-1);
  EXPECT_EQ(v.Count(), 2u);
}

TEST(KeyedVectorTest, InsertReplacesInPlaceAndKeysComeSorted) {
  KeyedVector<std::u16string, int> v;
  v.Insert(u"z", 1);
  v.Insert(u"m", 2);
  v.Insert(u"z", 3);
  EXPECT_EQ(v.Count(), 2u);
  EXPECT_EQ(v.At(0), 3);
  EXPECT_EQ(v.Keys(), (std::vector<std::u16string>{u"m", u"z"}));
  v.Remove(u"z");
  // With z gone from position 0, m slides down from 1 and brings its 2.
  EXPECT_EQ(v.At(0), 2);
  EXPECT_EQ(v.IndexOf(u"m"), 0);
}

TEST(KeyedVectorTest, GetOfAMissingKeyThrowsTheWideText) {
  KeyedVector<std::u16string, int> v;
  try {
    v.Get(u"nope");
    FAIL() << "no exception";
  } catch (const char16_t* text) {
    EXPECT_EQ(std::u16string(text), u"call KeyedVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
  }
}

}  // namespace
}  // namespace sarnovel
