// The "SNV1" frame codec: encoder, decoder, validator and the strict text conversions.
//
// Every function is pure and may be called from any number of threads. The encoder and the
// conversions throw std::invalid_argument, std::length_error or std::runtime_error whose what()
// is the protocol's error text; the decoder and validator never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "virus_worker/protocol/message.h"

namespace sarnovel::virus {

inline constexpr char kFrameMagic[4] = {'S', 'N', 'V', '1'};
inline constexpr uint8_t kProtocolMajor = 1;
inline constexpr std::size_t kFrameHeaderSize = 8;
inline constexpr uint32_t kMinPayload = 4;
inline constexpr uint32_t kMaxPayload = 1048576;
inline constexpr std::size_t kMaxFrame = kFrameHeaderSize + kMaxPayload;
inline constexpr std::size_t kMaxFields = 256;
inline constexpr std::size_t kMaxFieldBytes = 262144;
inline constexpr std::size_t kMaxRequestIdBytes = 128;

enum FrameDecodeStatus : int32_t {
  kFrameNeedMore = 0,
  kFrameDecoded = 1,
  kFrameInvalid = 2,
};

struct FrameDecodeResult {
  int32_t status = kFrameNeedMore;
  uint64_t consumed = 0;  // payload length + 8 for a decoded frame, else 0
  Message message;
  std::string error;  // first violation for kFrameInvalid
};

// Encodes one whole frame. Throws std::invalid_argument with the validator's text, or
// std::length_error("payload is too large").
std::vector<uint8_t> EncodeFrame(const Message& message);

// Decodes the first frame of the buffer; bytes after it are left for the next call.
FrameDecodeResult DecodeFrame(const uint8_t* data, std::size_t size);

// True when the message keeps every rule of its type; error is cleared first, set on false.
bool ValidateMessage(const Message& message, std::string& error);

// Non-empty ASCII digits whose value fits in 64 bits (leading zeros allowed).
bool IsDecimalField(std::string_view field);

// Well-formed UTF-8 (RFC 3629); NUL bytes are allowed here.
bool IsValidUtf8(std::string_view text);

// Strict conversions; an unpaired surrogate or invalid UTF-8 throws, nothing is replaced.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace sarnovel::virus
