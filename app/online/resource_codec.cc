/*
 * Builds the signed JSON body of a resource request and turns the service's replies into
 * ResourceEntry records. A request is written as compact JSON, hashed together with the key, then
 * written again with the hash as its "sign" field. An encrypted reply passes through Base64,
 * AES-256-CBC and a shape check before its inner JSON is read, while a plain list goes straight
 * from JSON to entries. Nothing is kept between calls; a failure shows in the return value, and
 * the two parsers append to the caller's entries only on success.
 */
#include "app/online/resource_codec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "app/foundation/base/format_w.h"
#include "app/foundation/formats/json_node.h"
#include "app/online/resource_messages.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

namespace text = resource_text;

// The largest 32-bit unsigned value; the hash, Base64 and AES functions below refuse longer input.
constexpr uint64_t kMaxCngLength = 4294967295ull;

// Key material, IVs and plaintext copies are wiped before their memory is released.
struct WipedBytes {
  explicit WipedBytes(size_t n) : bytes(n, '\0') {}
  ~WipedBytes() {
    // OPENSSL_cleanse is not optimized away as a plain memset before destruction could be. It
    // reaches only the string's current buffer, not one left behind when the string grew.
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  std::string bytes;
};

// Lets a unique_ptr free the context on each return path; EVP_CIPHER_CTX_free also clears the key
// data held in it.
struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The integer read of a JSON value: a boolean gives 0 or 1, a fraction is truncated; any
// other type is a type error.
int64_t ReadJsonInt(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Tested before is_number_integer, which is true for unsigned values too. A value above the
  // signed range is capped: 9223372036854775808 gives 9223372036854775807 instead of wrapping to a
  // negative number.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;  // NaN and values past 64 bits read as nothing
    return static_cast<int64_t>(d);
  }
  throw std::runtime_error("json value is not a number");
}

// A decimal integer that uses the whole text; false on anything else or overflow.
bool ParseWholeInt64(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would look like a
  // failure here.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // Comparing `end` with the full size refuses trailing text and embedded zero bytes: "42" passes,
  // "42 " and "42x" do not. strtoll itself skips leading blanks and takes a sign, so " 42" and
  // "-5" pass.
  if (errno == ERANGE || end != s.c_str() + s.size() || end == s.c_str()) return false;
  out = v;
  return true;
}

// The 6-bit value of a character in the standard alphabet, or -1 for anything else. "=" gives -1
// too, so the decoder has to handle padding before it calls this.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::u16string Wide(const std::string& utf8) { return Utf8ToWide(utf8); }

}  // namespace

void AppendJsonString(std::string& out, const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : value) {
    // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative, fall below 0x20 and
    // be escaped as control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x09:
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

// Writes the pairs in the order given and without whitespace, because the signature is taken over
// this exact text. The value pointers are only read during the call and must not be null.
std::string CompactJson(const std::vector<std::pair<const char*, const std::string*>>& pairs) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, key);
    out += ':';
    AppendJsonString(out, *value);
  }
  out += '}';
  return out;
}

}  // namespace

std::string BuildRequestJson(const ResourceRequest& r) {
  // The keys stand in ASCII order. Changing the order, the escaping or the set of fields changes
  // the text that is hashed, and with it the signature.
  return CompactJson({{"g_id", &r.g_id},
                      {"m_id", &r.m_id},
                      {"mark", &r.mark},
                      {"nonce_str", &r.nonce_str},
                      {"version", &r.version},
                      {"version_information", &r.version_information}});
}

// Returns 32 hex digits, or an empty string when the input is too long or OpenSSL cannot do MD5;
// callers test for that. A digest byte 0xAB becomes "AB" or "ab".
std::string CngMd5Hex(const std::string& bytes, bool upper_case) {
  if (bytes.size() > kMaxCngLength) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 || length != 16) return {};
  const char* hex = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

bool BuildSignedRequestBody(const ResourceRequest& r, const std::string& key, std::string& body, std::string& reason) {
  body.clear();
  reason.clear();
  if (r.g_id.empty() || r.m_id.empty() || r.mark.empty() || r.nonce_str.empty() || r.version.empty() ||
      r.version_information.empty() || key.empty()) {
    reason = text::kMissingField;
    return false;
  }
  WipedBytes signed_text(0);
  // The key follows the closing brace directly. The joined string is moved into the wiped holder,
  // so the key is not left in a temporary.
  signed_text.bytes = BuildRequestJson(r) + key;
  const std::string sign = CngMd5Hex(signed_text.bytes, /*upper_case=*/true);
  if (sign.empty()) {
    reason = text::kSignFailed;
    return false;
  }
  // The same fields again, with "sign" in its sorted place between nonce_str and version. The key
  // itself is not sent.
  body = CompactJson({{"g_id", &r.g_id},
                      {"m_id", &r.m_id},
                      {"mark", &r.mark},
                      {"nonce_str", &r.nonce_str},
                      {"sign", &sign},
                      {"version", &r.version},
                      {"version_information", &r.version_information}});
  return true;
}

// Takes only padded text in the standard alphabet, with no line breaks or blanks. `bytes` stays
// empty unless the whole input decodes.
bool DecodeBase64Strict(const std::string& in, std::string& bytes) {
  bytes.clear();
  if (in.empty() || in.size() > kMaxCngLength || in.size() % 4 != 0) return false;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const auto c = static_cast<unsigned char>(in[i + j]);
      // Padding counts only in the last two places of the last group; elsewhere "=" falls through
      // to Base64Value and is refused.
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return false;  // nothing after padding
      v[j] = Base64Value(c);
      if (v[j] < 0) return false;
    }
    const uint32_t group = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                           (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // Bits that padding drops must be zero, so each byte string has one accepted spelling. "TWE="
    // gives group 0x4D6100 and decodes to "Ma"; "TWF=" gives 0x4D6140, whose low byte is not zero,
    // and is refused.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return false;  // stray bits
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  if (out.empty()) return false;
  bytes = std::move(out);
  return true;
}

bool DecryptAes256Cbc(const std::string& cipher, const std::string& key, const std::string& iv,
                      std::string& plaintext) {
  plaintext.clear();
  if (cipher.empty() || cipher.size() % 16 != 0 || cipher.size() > kMaxCngLength || key.empty() || iv.size() != 16) {
    return false;
  }
  WipedBytes material(32);
  // AES-256 reads exactly 32 bytes: a longer key is cut, a shorter one keeps the zero bytes after
  // it. A 10-byte key is followed by 22 zeros.
  material.bytes.replace(0, std::min<size_t>(key.size(), 32), key, 0, std::min<size_t>(key.size(), 32));
  WipedBytes iv_copy(16);
  iv_copy.bytes = iv;
  // EVP_DecryptUpdate may write up to one block more than its input, hence the extra 16 bytes.
  WipedBytes out(cipher.size() + 16);
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  int n1 = 0, n2 = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(material.bytes.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv_copy.bytes.data());
  auto* o = reinterpret_cast<unsigned char*>(out.bytes.data());
  // EVP removes PKCS#7 padding by default, so the last block is held back until the final call,
  // which fails if the padding is malformed. For 32 input bytes, n1 is 16 and n2 is 0 to 15.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    return false;
  }
  const size_t length = static_cast<size_t>(n1) + static_cast<size_t>(n2);
  // Input that held nothing but padding counts as a failure.
  if (length == 0 || length > cipher.size()) return false;
  plaintext.assign(out.bytes.data(), length);
  return true;
}

// Checks only the outer braces and the encoding, so "{x}" passes; the JSON parser in the caller
// finds errors inside.
bool IsUtf8JsonObjectText(const std::string& t) {
  if (t.size() > 2147483647u) return false;
  const size_t first = t.find_first_not_of(" \t\r\n");
  const size_t last = t.find_last_not_of(" \t\r\n");
  if (first == std::string::npos || t[first] != '{' || t[last] != '}' || first == last) return false;
  return platform::IsValidUtf8(t);
}

bool DecryptResourceEnvelope(const std::string& data, const std::string& timestamp, const std::string& nonce,
                             const std::string& key, std::string& plaintext, std::string& reason) {
  plaintext.clear();
  reason.clear();
  const bool digits = !timestamp.empty() && timestamp.find_first_not_of("0123456789") == std::string::npos;
  if (data.empty() || nonce.empty() || key.empty() || !digits) {
    reason = text::kBadEnvelope;
    return false;
  }
  // The IV is the first 16 hex digits of this hash, used as characters and not decoded to 8 bytes.
  // The timestamp goes in as text, so "7" and "07" give different IVs.
  const std::string h = CngMd5Hex(nonce + timestamp, /*upper_case=*/false);
  if (h.size() < 16) {
    reason = text::kIvFailed;
    return false;
  }
  std::string cipher;
  if (!DecodeBase64Strict(data, cipher)) {
    reason = text::kBadBase64;
    return false;
  }
  if (!DecryptAes256Cbc(cipher, key, h.substr(0, 16), plaintext)) {
    reason = text::kAesFailed;
    return false;
  }
  if (!IsUtf8JsonObjectText(plaintext)) {
    // clear() only resets the length, so the rejected plaintext is overwritten first.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
    reason = text::kNotJsonObject;
    return false;
  }
  return true;
}

bool IsPlainFileName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The explicit length 3 keeps the zero character in the set; a view built from the literal alone
  // would end before it.
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string::npos;
}

// Appends one entry on success. On failure `entries` is unchanged and `message` says why;
// exceptions from JSON reading end in the catch below.
bool ParseEncryptedResourceReply(const std::string& body, const std::string& nonce, const std::string& key,
                                 std::vector<ResourceEntry>& entries, std::u16string& message) {
  message.clear();
  try {
    const JsonNode root(body);
    if (!root.HasKey("code")) {
      message = text::kNoCode;
      return false;
    }
    // Numbers are truncated, so 200.0 passes; a code sent as the string "200" makes ReadJsonInt
    // throw and is reported as a parse error.
    if (ReadJsonInt(root.value().at("code")) != 200) {
      message = FormatW(text::kServiceError, root.GetWString("msg", text::kServiceErrorDefault));
      return false;
    }
    if (!root.HasKey("result")) {
      message = text::kNoResult;
      return false;
    }
    const JsonNode result = root.GetObject("result");
    const std::string data = result.GetString("data");
    std::string timestamp;
    if (result.HasKey("timestamp")) {
      const nlohmann::json& ts = result.value().at("timestamp");
      // A string is used as it stands, since its exact characters feed the IV. Numbers are written
      // as plain decimals, so 1700000000.0 becomes "1700000000"; those below 1 and other types
      // leave the timestamp empty and are refused below.
      if (ts.is_string()) {
        timestamp = ts.get<std::string>();
      } else if (ts.is_number_unsigned() || ts.is_number_integer()) {
        if (ReadJsonInt(ts) >= 1) timestamp = std::to_string(ReadJsonInt(ts));
      } else if (ts.is_number_float() && ts.get<double>() >= 1) {
        timestamp = std::to_string(ReadJsonInt(ts));
      }
    }
    if (data.empty() || timestamp.empty()) {
      message = text::kNoCipher;
      return false;
    }
    WipedBytes plain(0);
    std::string reason;
    if (!DecryptResourceEnvelope(data, timestamp, nonce, key, plain.bytes, reason)) {
      message = FormatW(text::kDecryptFailed, Wide(reason));
      return false;
    }
    const JsonNode info(plain.bytes);
    const std::string url = info.GetString("download_url");
    const std::string md5 = info.GetString("file_md5");
    const std::string file_name = info.GetString("file_name");
    const std::string tag = info.GetString("mark");
    int64_t size = 0;
    bool size_ok = false;
    if (info.HasKey("file_size")) {
      const nlohmann::json& fs = info.value().at("file_size");
      // The size may be a number or a string holding a whole number: "1048576" is accepted, "1 MB"
      // leaves size_ok false, and other types throw.
      if (fs.is_number()) {
        size = ReadJsonInt(fs);
        size_ok = true;
      } else {
        size_ok = ParseWholeInt64(fs.get<std::string>(), size);
      }
    }
    const std::u16string wide_name = Wide(file_name);
    if (url.empty() || md5.empty() || !IsPlainFileName(wide_name) || !size_ok || size <= 0) {
      message = text::kNoDownloadInfo;
      return false;
    }
    ResourceEntry entry;
    // The mark is fixed here; the "mark" from the decrypted reply is kept as the entry's tag and
    // may be empty.
    entry.mark = kVirusDbMark;
    entry.url = Wide(url);
    entry.file_size = size;
    entry.file_md5 = Wide(md5);
    entry.file_name = wide_name;
    entry.tag = Wide(tag);
    entries.push_back(std::move(entry));
    return true;
  } catch (...) {
    message = text::kReplyParse;
    return false;
  }
}

bool ParsePlainResourceList(const std::string& body, std::vector<ResourceEntry>& entries, std::u16string& message) {
  message.clear();
  try {
    const JsonNode root(body);
    if (!root.HasKey("code")) {
      message = text::kPlainStructure;
      return false;
    }
    if (ReadJsonInt(root.value().at("code")) != 200) {
      message = FormatW(text::kServiceError, root.GetWString("msg", text::kPlainErrorDefault));
      return false;
    }
    if (!root.HasKey("result")) {
      message = text::kPlainNoList;
      return false;
    }
    // Items are collected apart first, so a bad one late in the list leaves the caller's entries
    // untouched.
    std::vector<ResourceEntry> parsed;
    for (const JsonNode& item : root.GetObject("result").GetArray()) {
      if (!item.value().is_object()) throw std::runtime_error("list element is not an object");
      ResourceEntry e;
      e.mark = Wide(item.GetString("mark"));
      e.url = Wide(item.GetString("url"));
      e.url_allspeed = Wide(item.GetString("url_allspeed"));
      e.file_md5 = Wide(item.GetString("file_md5"));
      e.file_name = Wide(item.GetString("file_name"));
      e.tag = Wide(item.GetString("tag"));
      e.update_content = Wide(item.GetString("update_content"));
      e.config = Wide(item.GetString("config"));
      e.create_time = Wide(item.GetString("create_time"));
      // A missing size reads as 0, but a size sent as a string throws and fails the whole list,
      // unlike in the encrypted reply.
      e.file_size = item.HasKey("file_size") ? ReadJsonInt(item.value().at("file_size")) : 0;
      // An empty name is allowed here; one bad name refuses the whole list.
      if (!e.file_name.empty() && !IsPlainFileName(e.file_name)) {
        message = text::kNoDownloadInfo;
        return false;
      }
      parsed.push_back(std::move(e));
    }
    for (auto& e : parsed) entries.push_back(std::move(e));
    return true;
  } catch (...) {
    message = text::kPlainParse;
    return false;
  }
}

// Only `mark` is read from the entry; the address to rewrite comes in `url`. Other marks and
// schemes return it unchanged. `changed` may be null.
std::u16string UpgradeVirusDbUrlScheme(const ResourceEntry& entry, const std::u16string& url, bool* changed) {
  if (changed != nullptr) *changed = false;
  if (entry.mark != kVirusDbMark || url.size() < 7) return url;
  if (!platform::StartsWithAsciiFolded(url, u"http://")) return url;
  if (changed != nullptr) *changed = true;
  // 7 is the length of the matched scheme with its colon and slashes; the rest of the address is
  // kept as written.
  return u"https://" + url.substr(7);
}

}  // namespace sarnovel
