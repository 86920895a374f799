/*
 * Turns messages into length-prefixed binary frames and back, under one set of rules for both
 * directions. Encoding validates the message, adds up its size and fills a single buffer. Decoding
 * checks the header, walks the fields with a cursor and ends with the same validation, so whatever
 * decodes could also have been encoded. The encoder refuses by throwing, the decoder by a status
 * and a text, and an incomplete frame is a third outcome that asks for more bytes. The text
 * conversions are strict and throw on malformed input.
 */
#include "virus_worker/protocol/frame_codec.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/text/utf.h"

namespace sarnovel::virus {
namespace {

constexpr uint64_t kMaxConversionUnits = 2147483647;

// Built byte by byte, so neither alignment nor host byte order matters: 2C 01 00 00 gives 300. The
// casts come before the shifts to keep a high top byte out of the sign bit of an int.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// NUL needs its own test because U+0000 is valid UTF-8.
bool IsTextField(std::string_view field) { return field.find('\0') == std::string_view::npos && IsValidUtf8(field); }

bool IsRequestId(const std::string& id) { return !id.empty() && id.size() <= kMaxRequestIdBytes; }

// The per-type rule; returns the text of the broken rule or nullptr.
const char* TypeRuleViolation(const Message& m) {
  const auto& f = m.fields;
  switch (m.Type()) {
    case MessageType::kReady:
      if (f.size() != 4) return "wrong field count";
      // Fields 1 and 2 have no rule of their own and may be empty.
      if (!IsDecimalField(f[0]) || !IsDecimalField(f[3])) return "ready numeric field is invalid";
      return nullptr;
    case MessageType::kStartScan:
      if (f.size() < 2 || !IsRequestId(f[0])) return "start scan requires a request id and at least one root";
      for (std::size_t i = 1; i < f.size(); ++i)
        if (f[i].empty()) return "scan root cannot be empty";
      return nullptr;
    case MessageType::kCancel:
      if (f.size() != 1) return "wrong field count";
      if (!IsRequestId(f[0])) return "cancel request id is invalid";
      return nullptr;
    case MessageType::kShutdown:
      if (!f.empty()) return "wrong field count";
      return nullptr;
    case MessageType::kProgress:
      if (f.size() != 3) return "wrong field count";
      if (!IsRequestId(f[0]) || !IsDecimalField(f[1])) return "progress fields are invalid";
      return nullptr;
    case MessageType::kThreat:
      if (f.size() != 7) return "wrong field count";
      if (!IsRequestId(f[0]) || f[1].empty() || f[2].empty() || !IsDecimalField(f[3]) || !IsDecimalField(f[4]) ||
          !IsDecimalField(f[5]) || !IsDecimalField(f[6])) {
        return "threat fields are invalid";
      }
      return nullptr;
    case MessageType::kComplete:
      if (f.size() != 5) return "wrong field count";
      // The last field is a strict flag: "01" is a decimal field but is refused here.
      if (!IsRequestId(f[0]) || !IsDecimalField(f[1]) || !IsDecimalField(f[2]) || !IsDecimalField(f[3]) ||
          (f[4] != "0" && f[4] != "1"))
        return "complete fields are invalid";
      return nullptr;
    case MessageType::kError:
      if (f.size() != 3) return "wrong field count";
      // Field 0 is not checked for this type, so an error may carry an empty one.
      if (f[1].empty() || f[2].empty()) return "error code and message are required";
      return nullptr;
  }
  return "unknown message type";
}

FrameDecodeResult Invalid(const char* text) {
  FrameDecodeResult r;
  r.status = kFrameInvalid;
  r.error = text;
  return r;
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return platform::IsValidUtf8(text); }

// Accepts only digits whose value fits 64 unsigned bits. Leading zeros pass; an empty field, a
// sign or a space does not.
bool IsDecimalField(std::string_view field) {
  if (field.empty()) return false;
  uint64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a further 5 gives
    // the largest 64-bit number and passes, while a 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

bool ValidateMessage(const Message& message, std::string& error) {
  error.clear();
  // The general limits come before the per-type rule, so an oversized or malformed field is
  // reported as such whatever the type.
  if (message.type == 0 || message.type > 8) {
    error = "unknown message type";
    return false;
  }
  if (message.fields.size() > kMaxFields) {
    error = "too many fields";
    return false;
  }
  for (const auto& field : message.fields) {
    if (field.size() > kMaxFieldBytes) {
      error = "field is too large";
      return false;
    }
    if (!IsTextField(field)) {
      error = "field is not valid NUL-free UTF-8";
      return false;
    }
  }
  if (const char* violation = TypeRuleViolation(message)) {
    error = violation;
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeFrame(const Message& message) {
  std::string error;
  if (!ValidateMessage(message, error)) throw std::invalid_argument(error);
  uint64_t payload = kMinPayload;
  // Each field costs a 4-byte length plus its bytes: a cancel for "a" has a payload of 4 + 4 + 1 =
  // 9 and a frame of 17 bytes.
  for (const auto& field : message.fields) payload += 4 + static_cast<uint64_t>(field.size());
  if (payload > kMaxPayload) throw std::length_error("payload is too large");

  std::vector<uint8_t> frame(kFrameHeaderSize + payload);
  uint8_t* p = frame.data();
  std::memcpy(p, kFrameMagic, 4);
  PutLe32(p + 4, static_cast<uint32_t>(payload));
  p[8] = kProtocolMajor;
  p[9] = message.type;
  p[10] = static_cast<uint8_t>(message.fields.size());
  p[11] = static_cast<uint8_t>(message.fields.size() >> 8);
  p += 12;
  for (const auto& field : message.fields) {
    PutLe32(p, static_cast<uint32_t>(field.size()));
    if (!field.empty()) std::memcpy(p + 4, field.data(), field.size());
    p += 4 + field.size();
  }
  return frame;
}

FrameDecodeResult DecodeFrame(const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kFrameHeaderSize) {
    // Too few bytes means incomplete even when the pointer is null, because an empty vector, such
    // as a new reader's buffer, may hand out a null pointer.
    if (size < kFrameHeaderSize) return {};
    return Invalid("null frame data");
  }
  if (std::memcmp(data, kFrameMagic, 4) != 0) return Invalid("bad frame magic");
  const uint32_t length = ReadLe32(data + 4);
  // The length is judged before the payload is awaited, so a bad header fails at once instead of
  // making the reader collect bytes for it.
  if (length > kMaxPayload) return Invalid("payload exceeds limit");
  if (length < kMinPayload) return Invalid("payload is too short");
  // Nothing is remembered about a partial frame; the caller comes back with the same bytes and
  // more, and decoding starts over.
  if (size < kFrameHeaderSize + length) return {};

  const uint8_t* payload = data + kFrameHeaderSize;
  if (payload[0] != kProtocolMajor) return Invalid("unsupported protocol major");
  if (payload[1] < 1 || payload[1] > 8) return Invalid("unknown message type");
  const std::size_t count = static_cast<std::size_t>(payload[2]) | static_cast<std::size_t>(payload[3]) << 8;
  if (count > kMaxFields) return Invalid("too many fields");

  FrameDecodeResult result;
  result.message.type = payload[1];
  result.message.fields.reserve(count);
  std::size_t cursor = 4;
  for (std::size_t i = 0; i < count; ++i) {
    if (cursor + 4 > length) return Invalid("truncated field header");
    const uint32_t n = ReadLe32(payload + cursor);
    if (n > kMaxFieldBytes) return Invalid("field exceeds limit");
    // Subtracting cannot wrap, as the check above proved cursor + 4 <= length.
    if (n > length - (cursor + 4)) return Invalid("truncated field body");
    std::string_view field(reinterpret_cast<const char*>(payload + cursor + 4), n);
    if (!IsTextField(field)) return Invalid("field is not valid NUL-free UTF-8");
    // Copies the bytes, so the message stays valid after the caller erases its buffer.
    result.message.fields.emplace_back(field);
    cursor += 4 + n;
  }
  // The fields must end exactly at the length: for the 9-byte cancel above, the cursor goes from 4
  // to 9.
  if (cursor != length) return Invalid("payload has trailing bytes");
  std::string error;
  if (!ValidateMessage(result.message, error)) {
    // A fresh result, so the fields of a refused message do not reach the caller.
    FrameDecodeResult bad;
    bad.status = kFrameInvalid;
    bad.error = std::move(error);
    return bad;
  }
  result.status = kFrameDecoded;
  // Counts this frame only; bytes of a following frame remain for the caller.
  result.consumed = kFrameHeaderSize + length;
  return result;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > kMaxConversionUnits) throw std::length_error("wide input is too large");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one is skipped as a pair. Any other surrogate, including
    // a high one at the very end, falls to the branch that throws.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      throw std::invalid_argument("invalid UTF-16");
    }
  }
  // Without unpaired surrogates the lossless form is plain UTF-8.
  return platform::Utf16ToUtf8Lossless(text);
}

std::u16string Utf8ToUtf16(std::string_view text) {
  if (text.empty()) return {};
  // The check comes first because the lossless conversion below is not where malformed input gets
  // refused.
  if (!IsValidUtf8(text)) throw std::invalid_argument("invalid UTF-8");
  if (text.size() > kMaxConversionUnits) throw std::length_error("UTF-8 input is too large");
  return platform::Utf8ToUtf16Lossless(text);
}

}  // namespace sarnovel::virus
