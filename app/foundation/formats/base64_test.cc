/*
 * Checks the Base64 class against OpenSSL's encoder, against fixed tables and through real files
 * in a temporary tree. The tables pin down the decoder's lenient cases, so a change in how it
 * treats blanks, short groups or padding shows up here. Most cases use a new object, because an
 * error text outlives later successful calls.
 */
#include "app/foundation/formats/base64.h"

#include <openssl/evp.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;

std::string OpenSslBase64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a closing NUL, which needs the extra byte: 7 bytes of input take 4
  // * 3 + 1 = 13. The returned length leaves the NUL out, so the resize below cuts it off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(Base64Test, EncodesLikeOpenSslAndDecodesBack) {
  // The fixed seed gives the same bytes on each run.
  std::mt19937 rng(4648);
  // The step is 1 up to length 8 and grows after that, so the small lengths cover each padding
  // case.
  for (size_t n = 0; n < 200; n += 1 + n / 8) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    CBase64Ex b;
    const std::string text = b.Encode(bytes.data(), bytes.size());
    EXPECT_EQ(text, OpenSslBase64(bytes)) << n;
    EXPECT_EQ(b.Decode(text.data(), text.size()), bytes) << n;
  }
}

TEST(Base64Test, EncodeTable) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The last case has the high bits set: FF FE gives 63, 63 and 56, which is "//4=", and would go
  // wrong if bytes were read as signed.
  const Case cases[] = {{"Man", "TWFu"}, {"Ma", "TWE="}, {"M", "TQ=="}, {"", ""}, {"\xFF\xFE", "//4="}};
  for (const Case& c : cases) {
    CBase64Ex b;
    EXPECT_EQ(b.Encode(c.bytes.data(), c.bytes.size()), c.text);
    EXPECT_EQ(b.EncodeW(c.bytes.data(), c.bytes.size()), U16(c.text));
  }
  CBase64Ex b;
  EXPECT_EQ(b.EncodeW(u"中"), u"5Lit");  // the UTF-8 bytes E4 B8 AD
}

TEST(Base64Test, DecodeQuirks) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"TWFu\r\nTWE=", "ManMa"},
      {"\r\nTQ==\n", "M"},
      {" WFu", std::string("\x01\x61\x6E", 3)},  // a blank decodes as the value of 'A'
      {"TW-u", "M`."},                           // a character outside the alphabet is 0
      {"TWE", "Ma"},                             // short last group: only whole bytes
      {"TW", "M"},
      {"T", ""},
      {"TWFuT", "Man"},
      {"TQ=xTWFu", "MMan"},  // '=' in the third place ends that group only
  };
  for (const Case& c : cases) {
    CBase64Ex b;
    EXPECT_EQ(b.Decode(c.text.data(), c.text.size()), c.bytes) << c.text;
    EXPECT_STREQ(reinterpret_cast<const char*>(b.GetErrorText()), "") << c.text;
  }
}

TEST(Base64Test, CharactersPastTheTableAreErrors) {
  struct Case {
    std::string text;
    std::u16string error;
  };
  // '{' has code 123, the first one past the table. In the second case a good group comes first,
  // and the result is still empty.
  const Case cases[] = {
      {"TW{u", u"Err:DecodeTable 索引越界,123,123"},
      {"TWFu{AAA", u"Err:DecodeTable 索引越界,123,123"},
      {"TWF\xC3", u"Err:DecodeTable 索引越界,195,123"},
  };
  for (const Case& c : cases) {
    CBase64Ex b;
    EXPECT_EQ(b.Decode(c.text.data(), c.text.size()), "");
    EXPECT_EQ(std::u16string(b.GetErrorText()), c.error);
  }
  // A '{' after '=' is never looked up.
  CBase64Ex b;
  EXPECT_EQ(b.Decode("TQ={", 4), "M");
}

TEST(Base64Test, DecodeWReadsUtf8) {
  CBase64Ex b;
  EXPECT_EQ(b.DecodeW(u"5Lit"), u"中");
  EXPECT_EQ(b.DecodeW("TWFu", 4), u"Man");
}

TEST(Base64Test, Files) {
  TempTree tree;
  CBase64Ex b;
  // The length is given because the data starts with a NUL, which would otherwise end the string
  // at once.
  const std::string bytes("\x00\x01\x02Man\xFF", 7);
  const std::string file = tree.Write("data", bytes);
  EXPECT_EQ(b.EncodeFile(U16(file)), U16(OpenSslBase64(bytes)));

  const std::string empty = tree.Write("empty", "");
  EXPECT_EQ(b.EncodeFile(U16(empty)), u"");
  EXPECT_EQ(std::u16string(b.GetErrorText()), u"Err:FileGetSize," + U16(empty));
  EXPECT_EQ(b.EncodeFile(U16(tree.Path("missing"))), u"");
  EXPECT_EQ(std::u16string(b.GetErrorText()), u"Err:FileRead," + U16(tree.Path("missing")));

  // The decoded bytes reach the file as they are, NULs and non-UTF-8 bytes included.
  const std::string out = tree.Path("out");
  // The old content is longer than the new, so leftover bytes would show if the file were not
  // replaced.
  tree.Write("out", "old content that is longer");
  EXPECT_TRUE(b.DecodeToFile(U16(OpenSslBase64(bytes)), U16(out)));
  EXPECT_EQ(TempTree::Read(out), bytes);

  // A new object is needed because b still holds the error text of the missing file.
  CBase64Ex fresh;
  EXPECT_FALSE(fresh.DecodeToFile(u"", U16(tree.Path("none"))));
  EXPECT_STREQ(reinterpret_cast<const char*>(fresh.GetErrorText()), "");
  EXPECT_FALSE(fresh.DecodeToFile(u"TWFu", U16(tree.Path("no/such/folder/f"))));
  EXPECT_EQ(std::u16string(fresh.GetErrorText()), u"Err:FileUpdate," + U16(tree.Path("no/such/folder/f")));
  EXPECT_FALSE(fresh.DecodeToFile(u"TWFu", u""));
  EXPECT_EQ(std::u16string(fresh.GetErrorText()), u"Err:FileUpdate,");
}

}  // namespace
}  // namespace sarnovel
