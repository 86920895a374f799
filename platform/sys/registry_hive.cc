/*
 * Turns a tree of keys into the bytes of a hive file and back, and holds the lookups and edits on
 * that tree. EncodeHive writes the body through EncodeKey, then wraps it in a header and a
 * checksum; DecodeHive checks the wrapping first and lets DecodeKey parse the body through a
 * bounds-checked Reader. Both directions depend on sub_keys being sorted by folded name:
 * EnsureSubKey keeps that order, the binary searches need it and DecodeKey verifies it. Values
 * stay in the order they were first set and are searched one by one.
 */
#include "platform/sys/registry_hive.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/sys/profile_text.h"

namespace sarnovel::platform {
namespace {

constexpr std::string_view kMagic("BRVREG\r\n", 8);
constexpr uint32_t kVersion = 1;
// Header and trailer take 20 bytes together. A hive with only an empty root is 40 bytes: 16, a
// body of 20, and 4.
constexpr size_t kHeaderBytes = 8 + 4 + 4;  // magic, version, body length
constexpr size_t kTrailerBytes = 4;         // checksum of the body

// Ordinal comparison of folded names: the order sub-keys are kept and enumerated in.
bool LessFolded(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldCase(a[i]);
    const char16_t y = FoldCase(b[i]);
    if (x != y) return x < y;
  }
  // When one name is a prefix of the other, the shorter sorts first: ab before abc.
  return a.size() < b.size();
}

// CRC-32 in its common reflected form. Each table entry holds the effect of eight one-bit steps,
// so the main loop takes a whole byte at a time.
uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Integers go out low byte first whatever the machine's own order: 0x1234 becomes 34 12.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutName(std::string& out, std::u16string_view name) {
  PutU32(out, static_cast<uint32_t>(name.size()));
  for (const char16_t c : name) PutU16(out, c);
}

// Writes a key's own fields and values, then its sub-keys by recursion. DecodeKey reads the same
// fields in the same order, so the two must change together.
void EncodeKey(std::string& out, const RegistryKey& key, bool is_root) {
  PutName(out, is_root ? std::u16string_view() : std::u16string_view(key.name));
  PutU64(out, key.last_write);
  PutU32(out, static_cast<uint32_t>(key.values.size()));
  for (const RegistryValue& v : key.values) {
    PutName(out, v.name);
    PutU32(out, v.type);
    PutU32(out, static_cast<uint32_t>(v.data.size()));
    out.append(v.data);
  }
  PutU32(out, static_cast<uint32_t>(key.sub_keys.size()));
  for (const RegistryKey& k : key.sub_keys) EncodeKey(out, k, false);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool U32(uint32_t* v) {
    // pos_ moves only after a check like this, so it cannot pass the end and the subtraction
    // cannot wrap.
    if (bytes_.size() - pos_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      *v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t* v) {
    uint32_t lo, hi;
    if (!U32(&lo) || !U32(&hi)) return false;
    *v = lo | (static_cast<uint64_t>(hi) << 32);
    return true;
  }
  bool Name(size_t limit, std::u16string* out) {
    uint32_t n;
    // Halving what is left, instead of doubling n, avoids overflow: with 7 bytes left, 3 units fit
    // and 4 do not.
    if (!U32(&n) || n > limit || (bytes_.size() - pos_) / 2 < n) return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      (*out)[i] =
          static_cast<char16_t>(static_cast<uint8_t>(bytes_[pos_]) | (static_cast<uint8_t>(bytes_[pos_ + 1]) << 8));
      pos_ += 2;
    }
    return true;
  }
  bool Bytes(size_t n, std::string* out) {
    if (bytes_.size() - pos_ < n) return false;
    out->assign(bytes_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // A count of records that each take at least `min_bytes` cannot exceed what is left.
  bool Count(size_t min_bytes, uint32_t* n) { return U32(n) && *n <= (bytes_.size() - pos_) / min_bytes; }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

bool DecodeKey(Reader& r, size_t depth, bool is_root, RegistryKey* key) {
  // Bounds the recursion. The root is depth 0, so a path of kMaxKeyDepth names is still accepted.
  if (depth > kMaxKeyDepth) return false;
  if (!r.Name(kMaxKeyNameUnits, &key->name) || !r.U64(&key->last_write)) return false;
  // The root must have an empty name and a sub-key must not.
  if (is_root != key->name.empty()) return false;
  uint32_t count;
  // The smallest value takes 12 bytes: name length, type and data size, 4 each. The bound keeps a
  // bad count from reserving space for more records than the bytes left could hold.
  if (!r.Count(12, &count)) return false;
  key->values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RegistryValue v;
    uint32_t size;
    if (!r.Name(kMaxValueNameUnits, &v.name) || !r.U32(&v.type) || !r.U32(&size) || size > kMaxValueBytes ||
        !r.Bytes(size, &v.data)) {
      return false;
    }
    // Names that differ only in case are duplicates and make the hive invalid; FindValue would
    // reach only the first.
    if (key->FindValue(v.name) != nullptr) return false;
    key->values.push_back(std::move(v));
  }
  // The smallest key takes 20 bytes: 4 for the name length, 8 for last_write and 4 for each of the
  // two counts.
  if (!r.Count(20, &count)) return false;
  key->sub_keys.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    RegistryKey sub;
    if (!DecodeKey(r, depth + 1, false, &sub)) return false;
    // Strictly increasing folded names: no duplicates, and lookups may rely on the order.
    if (!key->sub_keys.empty() && !LessFolded(key->sub_keys.back().name, sub.name)) return false;
    key->sub_keys.push_back(std::move(sub));
  }
  return true;
}

}  // namespace

RegistryKey* RegistryKey::FindSubKey(std::u16string_view name) {
  return const_cast<RegistryKey*>(std::as_const(*this).FindSubKey(name));
}

const RegistryKey* RegistryKey::FindSubKey(std::u16string_view name) const {
  auto it = std::lower_bound(sub_keys.begin(), sub_keys.end(), name,
                             [](const RegistryKey& k, std::u16string_view n) { return LessFolded(k.name, n); });
  // lower_bound gives the first key not below name, which may be a different one, so equality is
  // still tested.
  if (it != sub_keys.end() && EqualsFolded(it->name, name)) return &*it;
  return nullptr;
}

RegistryKey& RegistryKey::EnsureSubKey(std::u16string_view name, bool* created) {
  auto it = std::lower_bound(sub_keys.begin(), sub_keys.end(), name,
                             [](const RegistryKey& k, std::u16string_view n) { return LessFolded(k.name, n); });
  if (it != sub_keys.end() && EqualsFolded(it->name, name)) {
    *created = false;
    return *it;
  }
  *created = true;
  RegistryKey k;
  k.name = std::u16string(name);
  // The search position is also the sorted place for the new key. Inserting can move the siblings,
  // so earlier pointers to them are no longer valid.
  return *sub_keys.insert(it, std::move(k));
}

bool RegistryKey::RemoveSubKey(std::u16string_view name) {
  for (auto it = sub_keys.begin(); it != sub_keys.end(); ++it) {
    if (EqualsFolded(it->name, name)) {
      sub_keys.erase(it);
      return true;
    }
  }
  return false;
}

RegistryValue* RegistryKey::FindValue(std::u16string_view name) {
  return const_cast<RegistryValue*>(std::as_const(*this).FindValue(name));
}

const RegistryValue* RegistryKey::FindValue(std::u16string_view name) const {
  for (const RegistryValue& v : values) {
    if (EqualsFolded(v.name, name)) return &v;
  }
  return nullptr;
}

void RegistryKey::SetValue(std::u16string_view name, uint32_t type, std::string_view data) {
  RegistryValue* v = FindValue(name);
  if (v == nullptr) {
    values.push_back(RegistryValue{std::u16string(name), type, std::string(data)});
    return;
  }
  // An existing value keeps its place and the spelling it was first set with.
  v->type = type;
  v->data.assign(data);
}

bool RegistryKey::RemoveValue(std::u16string_view name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (EqualsFolded(it->name, name)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

std::string EncodeHive(const RegistryKey& root) {
  std::string body;
  EncodeKey(body, root, true);
  std::string out(kMagic);
  PutU32(out, kVersion);
  PutU32(out, static_cast<uint32_t>(body.size()));
  out.append(body);
  PutU32(out, Crc32(body));
  return out;
}

std::optional<RegistryKey> DecodeHive(std::string_view bytes) {
  // The size test guards what follows: the subtraction and the fixed-size reads below rely on at
  // least 20 bytes.
  if (bytes.size() < kHeaderBytes + kTrailerBytes || !bytes.starts_with(kMagic)) {
    return std::nullopt;
  }
  Reader header(bytes.substr(kMagic.size(), 8));
  uint32_t version = 0, body_size = 0, crc = 0;
  header.U32(&version);
  header.U32(&body_size);
  if (version != kVersion || body_size != bytes.size() - kHeaderBytes - kTrailerBytes) {
    return std::nullopt;
  }
  const std::string_view body = bytes.substr(kHeaderBytes, body_size);
  Reader trailer(bytes.substr(kHeaderBytes + body_size));
  trailer.U32(&crc);
  if (crc != Crc32(body)) return std::nullopt;
  Reader r(body);
  RegistryKey root;
  // Bytes left over after the root key also make the hive invalid.
  if (!DecodeKey(r, 0, true, &root) || !r.AtEnd()) return std::nullopt;
  return root;
}

}  // namespace sarnovel::platform
