#include "engine/src/dup/sample_key_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sarnovel::duplicate {
namespace {

// A small file's 300-digit sample: its bytes in hex, zeros past its end.
std::string SmallSample(const std::string& content_hex) {
  return content_hex + std::string(hash::kSampleHexLength - content_hex.size(), '0');
}

TEST(SampleKeyText, EveryFormHoldsTheSameText) {
  const std::string inline_sample = SmallSample("0a1b2c");
  const std::string long_sample = SmallSample(std::string(120, 'e') + "00ff");
  const std::string zeros = SmallSample("");
  const std::string texts[] = {
      "", "0123abcd", "0123abcd|89abcdef", inline_sample, long_sample, zeros, std::string(hash::kSampleHexLength, 'X')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const SampleKeyText forms[] = {SampleKeyText(text), SampleKeyText::ViewOf(text), SampleKeyText::Compact(text)};
    for (const SampleKeyText& key : forms) {
      EXPECT_EQ(key.str(), text);
      EXPECT_EQ(key.empty(), text.empty());
      EXPECT_EQ(key.find('|'), text.find('|'));
      for (const SampleKeyText& other : forms) {
        EXPECT_TRUE(key == other);
        EXPECT_EQ(key.TextHash(), other.TextHash());
      }
      // Copies own their bytes: the original may go first.
      SampleKeyText copy;
      {
        SampleKeyText held = key;
        copy = held;
      }
      EXPECT_EQ(copy.str(), text);
      SampleKeyText moved = std::move(copy);
      EXPECT_EQ(moved.Take(), text);
      EXPECT_TRUE(moved.empty());
    }
  }
  EXPECT_TRUE(SampleKeyText::Compact(long_sample).packed());
  EXPECT_FALSE(SampleKeyText::Compact("0123abcd").packed());
}

TEST(SampleKeyText, PackedSamplesCompareByAllTheirDigits) {
  // A packed sample leaves off trailing zero bytes: the length it spells still tells these apart.
  const SampleKeyText a = SampleKeyText::Compact(SmallSample("01"));
  const SampleKeyText b = SampleKeyText::Compact(SmallSample("0100"));
  EXPECT_TRUE(a == b);  // the same 300 digits
  const SampleKeyText c = SampleKeyText::Compact(SmallSample("0101"));
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(c == SampleKeyText::ViewOf(SmallSample("01")));
  EXPECT_FALSE(SampleKeyText("0123abcd") == SampleKeyText("0123abce"));
}

}  // namespace
}  // namespace sarnovel::duplicate
