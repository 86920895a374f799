#include "app/online/resource_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/foundation/base/format_w.h"
#include "app/foundation/base/text_convert.h"
#include "app/online/resource_messages.h"
#include "app/online/resource_service.h"
#include "app/online/testing/resource_stand_in.h"

namespace sarnovel {
namespace {

namespace text = resource_text;
using online_testing::EncryptedReply;
using online_testing::EncryptForEnvelope;
using online_testing::EntryPlaintext;

// Twenty-eight characters, four short of an AES-256 key, so decrypting with it goes through the
// zero padding to 32 bytes.
constexpr char kKey[] = "test-key-of-28-printable-chr";
// As long as the nonce the service draws; it enters both the signed request and the IV of the
// replies.
constexpr char kNonce[] = "N0nceN0nceN0nceN0nceN0nceN0nce12";

// Sets the three fields without a default; the others keep the struct's values, so a changed
// default breaks the known answer below.
ResourceRequest FixedRequest() {
  ResourceRequest r;
  r.m_id = "MACHINE-01";
  r.nonce_str = kNonce;
  r.version_information = "2.0.5";
  return r;
}

// The body is compared as text because key order and compact form are part of what is signed.
// "sign" stands in the middle of the body, yet its digest covers the six other keys.
TEST(ResourceRequestBody, KnownAnswer) {
  std::string body, reason = "stale";
  ASSERT_TRUE(BuildSignedRequestBody(FixedRequest(), kKey, body, reason));
  EXPECT_EQ(reason, "");
  // The sign was computed with coreutils' md5sum over the six-key JSON followed by the key.
  EXPECT_EQ(body,
            "{\"g_id\":\"190\",\"m_id\":\"MACHINE-01\",\"mark\":\"sarnovel_virusdb\","
            "\"nonce_str\":\"N0nceN0nceN0nceN0nceN0nceN0nce12\",\"sign\":\"94B5D4AB8E7F1F8A0CBE5ED58E02FAFD\","
            "\"version\":\"205\",\"version_information\":\"2.0.5\"}");
}

// Each row leaves out one field or the key. Without the refusal of an empty key, the sign would be
// a digest of the JSON alone.
TEST(ResourceRequestBody, MissingFieldOrKeyFails) {
  struct Row {
    const char* name;
    ResourceRequest request;
    std::string key;
  } rows[] = {
      {"no machine code",
       [] {
         auto r = FixedRequest();
         r.m_id.clear();
         return r;
       }(),
       kKey},
      {"no nonce",
       [] {
         auto r = FixedRequest();
         r.nonce_str.clear();
         return r;
       }(),
       kKey},
      {"no version text",
       [] {
         auto r = FixedRequest();
         r.version_information.clear();
         return r;
       }(),
       kKey},
      {"no key", FixedRequest(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = "stale", reason;
    EXPECT_FALSE(BuildSignedRequestBody(row.request, row.key, body, reason));
    EXPECT_EQ(body, "");
    EXPECT_EQ(reason, text::kMissingField);
  }
}

TEST(AppendJsonString, EscapesQuotesBackslashesAndControlBytes) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c\td", "\"a\\\"b\\\\c\\td\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"\x7f/\xC3\xA9", "\"\x7f/\xC3\xA9\""},
      {std::string("\0", 1), "\"\\u0000\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    // Not empty, because the function appends: an assignment would lose the "x".
    std::string out = "x";
    AppendJsonString(out, row.in);
    EXPECT_EQ(out, "x" + row.out);
  }
  ResourceRequest r = FixedRequest();
  r.version_information = "2.0\"5\t\\";
  EXPECT_NE(BuildRequestJson(r).find(R"("version_information":"2.0\"5\t\\")"), std::string::npos);
}

// "TWE=" and "TWF=" differ in the two bits left over after the second byte. E is 4, 000100, so
// they are zero and the text gives "Ma"; F is 5, 000101, which leaves 01 and is refused. One
// accepted spelling per byte string lets the fuzz target compare a re-encoded text with its input.
TEST(DecodeBase64Strict, AcceptsOnlyCanonicalGroups) {
  struct Row {
    std::string in;
    bool ok;
    std::string out;
  } rows[] = {
      {"TWFu", true, "Man"}, {"TWE=", true, "Ma"},    {"TQ==", true, "M"}, {"+/+/", true, "\xfb\xff\xbf"},
      {"", false, ""},       {"TWF", false, ""},      {"TW=u", false, ""}, {"TWE=TWFu", false, ""},
      {"TW E", false, ""},   {"TWFu\r\n", false, ""}, {"TWF=", false, ""},  // bits past the data must be zero
      {"T===", false, ""},   {"TW-_", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    std::string out = "stale";
    EXPECT_EQ(DecodeBase64Strict(row.in, out), row.ok);
    EXPECT_EQ(out, row.out);
  }
}

TEST(DecryptAes256Cbc, RefusesBadLengthsAndPadding) {
  const std::string iv = "0123456789abcdef";
  std::string plain;
  std::string good;
  // Seven bytes of plaintext pad to one 16-byte block. The helper takes the timestamp before the
  // nonce, while the IV below hashes the nonce first: "n1".
  ASSERT_TRUE(DecodeBase64Strict(EncryptForEnvelope("{\"a\":1}", "1", "n", kKey), good));
  // The envelope's IV for nonce "n" and timestamp "1".
  const std::string envelope_iv = CngMd5Hex("n1", false).substr(0, 16);
  // Shows that `good`, the key and the IV fit together, so the rows below that reuse them fail for
  // the one thing they change.
  EXPECT_TRUE(DecryptAes256Cbc(good, kKey, envelope_iv, plain));
  EXPECT_EQ(plain, "{\"a\":1}");
  // An empty key is an error and is not padded to 32 zero bytes. A wrong key shows through the
  // padding, which random bytes satisfy about once in 256 tries; the last row holds because its
  // strings are fixed, so new ones need checking again.
  struct Row {
    const char* name;
    std::string cipher, key, iv;
  } rows[] = {
      {"17 bytes", std::string(17, 'c'), kKey, iv},
      {"empty", "", kKey, iv},
      {"short IV", good, kKey, "0123"},
      {"no key", good, "", envelope_iv},
      {"wrong key breaks the padding", good, "another-key-of-28-characters", envelope_iv},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    plain = "stale";
    EXPECT_FALSE(DecryptAes256Cbc(row.cipher, row.key, row.iv, plain));
    EXPECT_EQ(plain, "");
  }
}

// An array is refused although it is valid JSON, because the envelope has to hold an object. 0xC0
// 0xAF is a two-byte spelling of '/', and 0xFF occurs nowhere in UTF-8.
TEST(IsUtf8JsonObjectText, Table) {
  struct Row {
    std::string text;
    bool ok;
  } rows[] = {
      {"{}", true},
      {" {\"a\":\"\xE4\xB8\xAD\"}\r\n", true},
      {"[1]", false},
      {"{\"a\":\"\xC0\xAF\"}", false},  // overlong
      {"{\"a\":\"\xFF\"}", false},
      {"{", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(IsUtf8JsonObjectText(row.text), row.ok);
  }
}

// The IV is the text of sixteen hex digits, one byte per digit, not the eight bytes they would
// decode to. A codec and a helper that both got this wrong would still agree, hence the stored
// reply.
TEST(DecryptResourceEnvelope, IvIsAsciiTextOfTheDigest) {
  // Independent vector: openssl enc with the IV bytes "b51d084b56d73228" (md5sum of nonce and
  // timestamp) and the key padded with four zero bytes; see resource_reply_corpus/encrypted_valid.
  std::ifstream in(std::string(BREVALO_ONLINE_SOURCE_DIR) + "/resource_reply_corpus/encrypted_valid");
  std::stringstream body;
  body << in.rdbuf();
  std::vector<ResourceEntry> entries;
  std::u16string message;
  // The corpus file was encrypted with this nonce and key, which resource_reply_fuzz.cc uses too;
  // changing either means making the file again.
  ASSERT_TRUE(ParseEncryptedResourceReply(body.str(), "AbCdEfGhIjKlMnOpQrStUvWxYz012345",
                                          "fuzz-key-of-28-printable-chr", entries, message))
      << WideToUtf8(message);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].mark, u"sarnovel_virusdb");
  EXPECT_EQ(entries[0].url, u"https://127.0.0.1/db.7z");
  EXPECT_EQ(entries[0].file_size, 1024);  // 1024.9 truncated
  EXPECT_EQ(entries[0].file_name, u"db.7z");
  EXPECT_EQ(entries[0].tag, u"tag");
}

// Wraps a plaintext in a complete, correctly encrypted reply, so a row built with it gets as far
// as the checks on the plaintext.
std::string Envelope(const std::string& plaintext, const std::string& ts = "1700000000") {
  return EncryptedReply(plaintext, ts, kNonce, kKey);
}

// The rows go from the outside in: status code, result, data and timestamp, decryption, then the
// plaintext's fields. A timestamp of 0 or null counts as missing, and a file name that could lead
// out of the folder gives the same message as no name.
TEST(ParseEncryptedResourceReply, EveryCatalogueText) {
  const std::string good_plain = EntryPlaintext("https://h/db.7z", "abc", "db.7z", 10);
  auto with_result = [](const std::string& result) { return "{\"code\":200,\"result\":" + result + "}"; };
  // Encrypted for timestamp "7". The row sent with "8" derives another IV, which in CBC garbles
  // just the first 16 bytes; the padding at the end still checks out, so the failure surfaces at
  // the JSON object test instead.
  const std::string cipher = EncryptForEnvelope(good_plain, "7", kNonce, kKey);
  struct Row {
    const char* name;
    std::string body;
    std::u16string message;
  } rows[] = {
      {"not JSON", "<html>", text::kNoCode},
      {"no code", "{\"msg\":\"x\"}", text::kNoCode},
      {"top-level array", "[{\"code\":200}]", text::kReplyParse},
      {"code as a string", "{\"code\":\"200\"}", text::kReplyParse},
      {"code 500, empty msg", "{\"code\":500,\"msg\":\"\"}", u"-3;请求海外资源失败"},
      {"code 500 with msg", "{\"code\":500,\"msg\":\"签名错误\"}", u"-3;签名错误"},
      {"code true reads as 1", "{\"code\":true}", u"-3;请求海外资源失败"},
      {"code 200.7 reads as 200", "{\"code\":200.7}", text::kNoResult},
      {"no result", "{\"code\":200}", text::kNoResult},
      {"result is an array", with_result("[1]"), text::kReplyParse},
      {"no data", with_result("{\"timestamp\":\"1\"}"), text::kNoCipher},
      {"timestamp 0", with_result("{\"data\":\"" + cipher + "\",\"timestamp\":0}"), text::kNoCipher},
      {"timestamp null", with_result("{\"data\":\"" + cipher + "\",\"timestamp\":null}"), text::kNoCipher},
      {"data not a string", with_result("{\"data\":5,\"timestamp\":\"7\"}"), text::kReplyParse},
      {"timestamp with a letter", with_result("{\"data\":\"" + cipher + "\",\"timestamp\":\"7a\"}"),
       u"-3;海外资源应答解密失败:invalid encrypted overseas resource envelope"},
      {"bad Base64", with_result("{\"data\":\"%%%%\",\"timestamp\":\"7\"}"),
       u"-3;海外资源应答解密失败:response data is not valid Base64"},
      {"17-byte cipher",
       with_result("{\"data\":\"" + std::string("AAAAAAAAAAAAAAAAAAAAAAA=") + "\",\"timestamp\":\"7\"}"),
       u"-3;海外资源应答解密失败:response AES-256-CBC decryption failed"},
      {"other timestamp spoils the first block", with_result("{\"data\":\"" + cipher + "\",\"timestamp\":\"8\"}"),
       u"-3;海外资源应答解密失败:decrypted response is not a UTF-8 JSON object"},
      {"other key breaks the padding",
       with_result("{\"data\":\"" + EncryptForEnvelope(good_plain, "7", kNonce, "another-key-of-28-characters") +
                   "\",\"timestamp\":\"7\"}"),
       u"-3;海外资源应答解密失败:response AES-256-CBC decryption failed"},
      {"plaintext is an array", Envelope("[1,2,3]"),
       u"-3;海外资源应答解密失败:decrypted response is not a UTF-8 JSON object"},
      {"plaintext with a bad byte", Envelope("{\"a\":\"\xFF\"}"),
       u"-3;海外资源应答解密失败:decrypted response is not a UTF-8 JSON object"},
      {"no address", Envelope(EntryPlaintext("", "abc", "db.7z", 10)), text::kNoDownloadInfo},
      {"no md5", Envelope(EntryPlaintext("https://h/x", "", "db.7z", 10)), text::kNoDownloadInfo},
      {"no name", Envelope(EntryPlaintext("https://h/x", "abc", "", 10)), text::kNoDownloadInfo},
      {"size 0", Envelope(EntryPlaintext("https://h/x", "abc", "db.7z", 0)), text::kNoDownloadInfo},
      {"negative size", Envelope(EntryPlaintext("https://h/x", "abc", "db.7z", -5)), text::kNoDownloadInfo},
      {"size with letters", Envelope(R"({"download_url":"u","file_md5":"m","file_name":"f","file_size":"12ab"})"),
       text::kNoDownloadInfo},
      {"no size", Envelope(R"({"download_url":"u","file_md5":"m","file_name":"f"})"), text::kNoDownloadInfo},
      {"size as a boolean", Envelope(R"({"download_url":"u","file_md5":"m","file_name":"f","file_size":true})"),
       text::kReplyParse},
      {"name with a slash", Envelope(EntryPlaintext("https://h/x", "abc", "../db.7z", 10)), text::kNoDownloadInfo},
      {"name with a backslash", Envelope(EntryPlaintext("https://h/x", "abc", "a\\b", 10)), text::kNoDownloadInfo},
      {"name ..", Envelope(EntryPlaintext("https://h/x", "abc", "..", 10)), text::kNoDownloadInfo},
      {"name with NUL",
       Envelope(std::string(R"({"download_url":"u","file_md5":"m","file_name":"a\u0000b","file_size":1})")),
       text::kNoDownloadInfo},
      {"url as a number", Envelope(R"({"download_url":1,"file_md5":"m","file_name":"f","file_size":1})"),
       text::kReplyParse},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two blank entries are there beforehand; the count must still be 2, because a failed parse
    // adds and removes nothing.
    std::vector<ResourceEntry> entries(2);
    std::u16string message = u"stale";
    EXPECT_FALSE(ParseEncryptedResourceReply(row.body, kNonce, kKey, entries, message));
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(entries.size(), 2u);
  }
}

// Timestamp and size may each arrive as a number or as text. The second row encrypts for the text
// "99" and sends the number 99, so the parser must turn it into the same digits before hashing.
TEST(ParseEncryptedResourceReply, EntryFromTheReply) {
  struct Row {
    const char* name;
    std::string body;
    int64_t size;
  } rows[] = {
      {"string timestamp, numeric size", Envelope(EntryPlaintext("http://h/db.7z", "ABC", "db.7z", 42)), 42},
      {"numeric timestamp",
       "{\"code\":200,\"result\":{\"data\":\"" +
           EncryptForEnvelope(EntryPlaintext("http://h/db.7z", "ABC", "db.7z", 42), "99", kNonce, kKey) +
           "\",\"timestamp\":99}}",
       42},
      {"size as digits",
       Envelope(R"({"download_url":"http://h/db.7z","file_md5":"ABC","file_name":"db.7z",)"
                R"("file_size":"1048576","mark":"virusdb-test"})"),
       1048576},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ResourceEntry> entries;
    std::u16string message = u"stale";
    ASSERT_TRUE(ParseEncryptedResourceReply(row.body, kNonce, kKey, entries, message));
    EXPECT_EQ(message, u"");
    ASSERT_EQ(entries.size(), 1u);
    // The mark is the fixed lookup key; the plaintext's own "mark", "virusdb-test" in the last
    // row, lands in `tag`.
    EXPECT_EQ(entries[0].mark, u"sarnovel_virusdb");
    EXPECT_EQ(entries[0].url, u"http://h/db.7z");
    // Letter case is kept as sent; the download check compares MD5 texts without regard to case.
    EXPECT_EQ(entries[0].file_md5, u"ABC");
    EXPECT_EQ(entries[0].file_size, row.size);
    EXPECT_EQ(entries[0].tag, u"virusdb-test");
  }
}

// A size in quotes is a parse error here, while the encrypted reply accepts digits in quotes.
TEST(ParsePlainResourceList, CatalogueAndEntries) {
  struct Row {
    const char* name;
    std::string body;
    std::u16string message;
  } rows[] = {
      {"no code", "{}", text::kPlainStructure},
      {"not JSON", "nope", text::kPlainStructure},
      {"code 404", "{\"code\":404}", u"-3;请求资源失败"},
      {"code 404 with msg", "{\"code\":404,\"msg\":\"无\"}", u"-3;无"},
      {"no result", "{\"code\":200}", text::kPlainNoList},
      {"result not an array", "{\"code\":200,\"result\":{}}", text::kPlainParse},
      {"element not an object", "{\"code\":200,\"result\":[1]}", text::kPlainParse},
      {"size as a string", "{\"code\":200,\"result\":[{\"file_size\":\"1\"}]}", text::kPlainParse},
      {"name with a slash", "{\"code\":200,\"result\":[{\"file_name\":\"a/b\"}]}", text::kNoDownloadInfo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<ResourceEntry> entries(1);
    std::u16string message;
    EXPECT_FALSE(ParsePlainResourceList(row.body, entries, message));
    EXPECT_EQ(message, row.message);
    EXPECT_EQ(entries.size(), 1u);
  }
  std::vector<ResourceEntry> entries;
  std::u16string message;
  ASSERT_TRUE(ParsePlainResourceList(
      R"({"code":200,"result":[{"mark":"a","url":"u","url_allspeed":"v","file_size":7.5,"file_md5":"m",)"
      R"("file_name":"n","tag":"t","update_content":"c","config":"g","create_time":"2024"},{}]})",
      entries, message));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mark, u"a");
  EXPECT_EQ(entries[0].url_allspeed, u"v");
  EXPECT_EQ(entries[0].file_size, 7);
  EXPECT_EQ(entries[0].create_time, u"2024");
  // Fields may be absent: `{}` gives an entry with size 0 and empty texts, not an error.
  EXPECT_EQ(entries[1].file_size, 0);
  EXPECT_EQ(entries[1].mark, u"");
}

// Query and fragment are cut before the last separator is looked for, and a backslash counts as
// one. What cannot name a file, such as an empty text or "..", gives the fixed name.
TEST(ResourceNames, FileNameFromUrlAndSchemeUpgrade) {
  struct NameRow {
    std::u16string url, name;
  } names[] = {
      {u"https://h/dir/db.7z?sig=1#x", u"db.7z"},
      {u"https://h/dir/", u"resource_download.bin"},
      {u"db.7z", u"db.7z"},
      {u"https://h/dir/..", u"resource_download.bin"},
      {u"https://h/dir/.?x", u"resource_download.bin"},
      {u"https://h\\a\\b.bin", u"b.bin"},
  };
  for (const NameRow& row : names) EXPECT_EQ(FileNameFromUrl(row.url), row.name);

  ResourceEntry virus;
  virus.mark = u"sarnovel_virusdb";
  ResourceEntry other;
  other.mark = u"sarnovel_other";
  struct SchemeRow {
    const ResourceEntry* entry;
    std::u16string url, out;
    bool changed;
  } schemes[] = {
      {&virus, u"http://h/db", u"https://h/db", true},   {&virus, u"HtTp://h/db", u"https://h/db", true},
      {&virus, u"https://h/db", u"https://h/db", false}, {&virus, u"ftp://h/db", u"ftp://h/db", false},
      {&other, u"http://h/db", u"http://h/db", false},
  };
  for (const SchemeRow& row : schemes) {
    // Starts as the opposite of the expected value, so a call that does not write the flag fails.
    bool changed = !row.changed;
    EXPECT_EQ(UpgradeVirusDbUrlScheme(*row.entry, row.url, &changed), row.out);
    EXPECT_EQ(changed, row.changed);
  }
}

}  // namespace
}  // namespace sarnovel
