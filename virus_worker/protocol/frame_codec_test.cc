/*
 * Pins the wire bytes, limits, error texts and order of checks of the frame codec. Good messages
 * go through EncodeFrame and back through DecodeFrame, and a few results are compared with bytes
 * written out by hand. Broken frames can't come from the encoder, which refuses them, so small
 * helpers assemble them byte by byte and hand them to the decoder. The validator, the decimal
 * check and the text conversions are also called directly with values on both sides of their
 * limits. The tests share no state, so they can run in any order.
 */
#include "virus_worker/protocol/frame_codec.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sarnovel::virus {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, the cast dropping the higher bits: 1048577 (0x00100001) becomes 01
// 00 10 00. Shifting keeps the result independent of the host's byte order.
void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds a frame by hand so each header value can lie independently.
Bytes RawFrame(uint32_t length, uint8_t major, uint8_t type, uint16_t count, const Bytes& body,
               const char* magic = "SNV1") {
  // Copies exactly four characters, so the magic must have at least that many; its terminator
  // stays out of the frame.
  Bytes b(magic, magic + 4);
  // The length is written as given and never computed from the body. A truthful caller passes 4
  // (major, type and count) plus the body size, so a body holding the field "r1" needs 4 + 6.
  PutLe32(b, length);
  b.push_back(major);
  b.push_back(type);
  // The count is little-endian too: 257 is stored as 1, 1.
  b.push_back(static_cast<uint8_t>(count));
  b.push_back(static_cast<uint8_t>(count >> 8));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// One field as it stands in a payload: a four-byte length in bytes, not characters, then the text
// without a terminator. A text holding a NUL must be passed as a std::string with an explicit
// size, since a plain literal would end at the NUL.
Bytes Field(const std::string& text) {
  Bytes b;
  PutLe32(b, static_cast<uint32_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Offers the whole buffer. Tests that need a shorter size or a null pointer call DecodeFrame
// themselves.
FrameDecodeResult Decode(const Bytes& b) { return DecodeFrame(b.data(), b.size()); }

TEST(FrameCodec, ShutdownFrameIsTwelveBytes) {
  const Bytes frame = EncodeFrame(Message(MessageType::kShutdown, {}));
  // The payload length 4 covers major 1, type 4 and the two count bytes; with the 8 header bytes
  // that makes 12.
  EXPECT_EQ(frame, (Bytes{'S', 'N', 'V', '1', 4, 0, 0, 0, 1, 4, 0, 0}));
}

TEST(FrameCodec, CancelFrameLayout) {
  const Bytes frame = EncodeFrame(Message(MessageType::kCancel, {"ab"}));
  // Length 10 is 4 for major, type and count, 4 for the field's length prefix and 2 for "ab". The
  // frame is therefore 18 bytes.
  EXPECT_EQ(frame, (Bytes{'S', 'N', 'V', '1', 10, 0, 0, 0, 1, 3, 1, 0, 2, 0, 0, 0, 'a', 'b'}));
}

TEST(FrameCodec, EveryMessageTypeRoundTrips) {
  // Several rows use the emptiest form their type allows: ready with a blank second and third
  // field, progress with a blank path, error with a blank request id.
  const Message messages[] = {
      Message(MessageType::kReady, {"1", "1.4.6", "/opt/db", "1234567"}),
      Message(MessageType::kReady, {"1", "", "", "0"}),
      Message(MessageType::kStartScan, {"r1", "/home/u", "/tmp/\xE4\xB8\xAD"}),
      Message(MessageType::kCancel, {"r1"}),
      Message(MessageType::kShutdown, {}),
      Message(MessageType::kProgress, {"r1", "0", ""}),
      Message(MessageType::kThreat,
              {"r1", "/x/eicar.com", "Eicar-Signature", "2049", "131074", "68", "133801632000000000"}),
      Message(MessageType::kComplete, {"r1", "10", "1", "250", "0"}),
      Message(MessageType::kError, {"", "protocol_error", "input closed"}),
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(static_cast<int>(m.type));
    const Bytes frame = EncodeFrame(m);
    const auto r = Decode(frame);
    // Stops the test here on failure, because consumed and message only carry frame data once the
    // status is kFrameDecoded.
    ASSERT_EQ(r.status, kFrameDecoded) << r.error;
    EXPECT_EQ(r.consumed, frame.size());
    EXPECT_EQ(r.message, m);
  }
}

TEST(FrameCodec, NeedsMoreDataUntilTheWholeFrameIsThere) {
  // 8 + 4 + 4 + 3 = 19 bytes, so the loop offers prefixes of 0 to 18 bytes. They cut the frame
  // inside the header, the field length and the text.
  const Bytes frame = EncodeFrame(Message(MessageType::kCancel, {"abc"}));
  for (std::size_t n = 0; n < frame.size(); ++n) {
    SCOPED_TRACE(n);
    const auto r = DecodeFrame(frame.data(), n);
    EXPECT_EQ(r.status, kFrameNeedMore);
    EXPECT_EQ(r.consumed, 0u);
  }
  // The size is judged before the pointer: below 8 bytes a null buffer merely needs more data, and
  // from 8 on it is an error.
  EXPECT_EQ(DecodeFrame(nullptr, 0).status, kFrameNeedMore);
  EXPECT_EQ(DecodeFrame(nullptr, 7).status, kFrameNeedMore);
  EXPECT_EQ(DecodeFrame(nullptr, 8).error, "null frame data");
  // Seven bytes with a wrong magic still ask for more, as the magic is not judged until the whole
  // 8-byte header is there.
  const Bytes junk = {'X', 'X', 'X', 'X', 0, 0, 0};
  EXPECT_EQ(Decode(junk).status, kFrameNeedMore);
}

TEST(FrameCodec, FrameFollowedByPartOfTheNext) {
  const Bytes first = EncodeFrame(Message(MessageType::kCancel, {"a"}));
  const Bytes second = EncodeFrame(Message(MessageType::kShutdown, {}));
  Bytes both = first;
  // The cancel frame takes 8 + 4 + 4 + 1 = 17 bytes and is followed by 5 of the shutdown frame's
  // 12.
  both.insert(both.end(), second.begin(), second.begin() + 5);
  const auto r = Decode(both);
  ASSERT_EQ(r.status, kFrameDecoded);
  EXPECT_EQ(r.consumed, first.size());
  // Advancing by consumed, as a reader of a stream does, must land exactly on the next frame's
  // magic.
  EXPECT_EQ(DecodeFrame(both.data() + r.consumed, both.size() - r.consumed).status, kFrameNeedMore);
}

// Each row breaks one rule; the rows follow the decoder's order of checks.
TEST(FrameCodec, DecoderErrorsInTheirOrder) {
  const Bytes id = Field("r1");
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // When adding a row, keep every earlier rule intact, or an earlier error hides the one meant.
  // The length 01 00 10 00 is 1048577, one above kMaxPayload, and is refused with no payload
  // present. The field length 01 00 04 00 is 262145, one above kMaxFieldBytes; it also overruns
  // the payload, so the row shows that the limit is tested first. Likewise 257 fields are refused
  // by count although none follows. F4 90 80 80 would be U+110000, the first value past the
  // Unicode range.
  const Case cases[] = {
      {"bad magic", RawFrame(4, 1, 4, 0, {}, "SNV2"), "bad frame magic"},
      {"bad magic beats bad length", RawFrame(0, 1, 4, 0, {}, "snv1"), "bad frame magic"},
      {"length above limit, header alone", Bytes{'S', 'N', 'V', '1', 0x01, 0x00, 0x10, 0x00}, "payload exceeds limit"},
      {"length below 4", RawFrame(3, 1, 4, 0, {}), "payload is too short"},
      {"protocol major 2", RawFrame(4, 2, 4, 0, {}), "unsupported protocol major"},
      {"type 0", RawFrame(4, 1, 0, 0, {}), "unknown message type"},
      {"type 9", RawFrame(4, 1, 9, 0, {}), "unknown message type"},
      {"257 fields", RawFrame(4, 1, 2, 257, {}), "too many fields"},
      {"count promises a missing field", RawFrame(4, 1, 3, 1, {}), "truncated field header"},
      {"field header cut", RawFrame(6, 1, 3, 1, {2, 0}), "truncated field header"},
      {"field longer than limit", RawFrame(8, 1, 3, 1, {0x01, 0x00, 0x04, 0x00}), "field exceeds limit"},
      {"field longer than payload", RawFrame(8 + 2, 1, 3, 1, {9, 0, 0, 0, 'a', 'b'}), "truncated field body"},
      {"NUL in field", RawFrame(8 + 2, 1, 3, 1, Concat({Field(std::string("a\0", 2))})),
       "field is not valid NUL-free UTF-8"},
      {"overlong C0 80", RawFrame(8 + 2, 1, 3, 1, Field("\xC0\x80")), "field is not valid NUL-free UTF-8"},
      {"surrogate ED A0 80", RawFrame(8 + 3, 1, 3, 1, Field("\xED\xA0\x80")), "field is not valid NUL-free UTF-8"},
      {"above U+10FFFF", RawFrame(8 + 4, 1, 3, 1, Field("\xF4\x90\x80\x80")), "field is not valid NUL-free UTF-8"},
      {"trailing bytes", RawFrame(4 + 6 + 1, 1, 3, 1, Concat({id, Bytes{0}})), "payload has trailing bytes"},
      {"rule of the type", RawFrame(4 + 6, 1, 2, 1, id), "start scan requires a request id and at least one root"},
      {"shutdown with a field", RawFrame(4 + 6, 1, 4, 1, id), "wrong field count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Decode(c.bytes);
    EXPECT_EQ(r.status, kFrameInvalid);
    EXPECT_EQ(r.error, c.error);
    // A refused frame consumes nothing and leaves a default message, so no half-decoded fields
    // reach the caller, even when the last check is the one that fails.
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.message, Message());
  }
}

TEST(FrameCodec, HeaderErrorsNeedOnlyEightBytesPayloadErrorsTheWholeFrame) {
  // Exactly the limit is allowed, so the header alone passes and the decoder waits for the
  // payload.
  const Bytes at_limit = {'S', 'N', 'V', '1', 0x00, 0x00, 0x10, 0x00};  // L = 1048576
  EXPECT_EQ(Decode(at_limit).status, kFrameNeedMore);
  // The frame is 18 bytes. The wrong major already lies at offset 8, yet with 17 bytes the decoder
  // still asks for more.
  Bytes major2 = RawFrame(10, 2, 3, 1, Field("ab"));
  EXPECT_EQ(DecodeFrame(major2.data(), major2.size() - 1).status, kFrameNeedMore);
  EXPECT_EQ(Decode(major2).error, "unsupported protocol major");
}

TEST(FrameCodec, FourByteCharacterIsAccepted) {
  const Message m(MessageType::kCancel, {"\xF0\x9F\x98\x80"});
  EXPECT_EQ(Decode(EncodeFrame(m)).message, m);
}

TEST(FrameCodec, DecimalFields) {
  // 18446744073709551615 is 2^64 - 1, the largest accepted value, and the next number must fail.
  // Both have 20 digits, as does the row of nines, so counting digits can't replace an overflow
  // check.
  const std::pair<const char*, bool> cases[] = {{"0", true},
                                                {"007", true},
                                                {"18446744073709551615", true},
                                                {"18446744073709551616", false},
                                                {"", false},
                                                {"+1", false},
                                                {"-1", false},
                                                {" 1", false},
                                                {"1 ", false},
                                                {"1.0", false},
                                                {"99999999999999999999", false}};
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsDecimalField(text), ok);
  }
}

TEST(FrameCodec, ValidatorRules) {
  // One id at kMaxRequestIdBytes and one a byte past it.
  const std::string id128(128, 'x');
  const std::string id129(129, 'x');
  struct Case {
    const char* name;
    Message message;
    const char* error;  // empty when valid
  };
  Message type0;
  // Apart from their number these fields make a valid start scan, so only the count rule can
  // refuse it.
  Message many(MessageType::kStartScan, std::vector<std::string>(257, "a"));
  // A missing, empty or overlong start scan id shares one text, while an empty root has its own. A
  // threat needs exactly seven fields, the last four decimal; its largest-values row shows that 0,
  // 2^64 - 1 and leading zeros pass. Rows with an empty error text are the valid edge cases, such
  // as a progress without a path.
  const Case cases[] = {
      {"type 0", type0, "unknown message type"},
      {"257 fields", many, "too many fields"},
      {"oversized field", Message(MessageType::kCancel, {std::string(kMaxFieldBytes + 1, 'a')}), "field is too large"},
      {"NUL", Message(MessageType::kCancel, {std::string("a\0", 2)}), "field is not valid NUL-free UTF-8"},
      {"ready 1.0", Message(MessageType::kReady, {"1.0", "v", "d", "0"}), "ready numeric field is invalid"},
      {"ready 3 fields", Message(MessageType::kReady, {"1", "v", "d"}), "wrong field count"},
      {"start id only", Message(MessageType::kStartScan, {"r"}),
       "start scan requires a request id and at least one root"},
      {"start empty id", Message(MessageType::kStartScan, {"", "/a"}),
       "start scan requires a request id and at least one root"},
      {"start id 129", Message(MessageType::kStartScan, {id129, "/a"}),
       "start scan requires a request id and at least one root"},
      {"start id 128", Message(MessageType::kStartScan, {id128, "/a"}), ""},
      {"start empty root", Message(MessageType::kStartScan, {"r", "/a", ""}), "scan root cannot be empty"},
      {"cancel two fields", Message(MessageType::kCancel, {"a", "b"}), "wrong field count"},
      {"cancel empty id", Message(MessageType::kCancel, {""}), "cancel request id is invalid"},
      {"shutdown one field", Message(MessageType::kShutdown, {"a"}), "wrong field count"},
      {"progress count", Message(MessageType::kProgress, {"r", "x", "/p"}), "progress fields are invalid"},
      {"progress empty path", Message(MessageType::kProgress, {"r", "1", ""}), ""},
      {"threat no name", Message(MessageType::kThreat, {"r", "/p", "", "1", "2", "3", "4"}),
       "threat fields are invalid"},
      {"threat without the file's identity", Message(MessageType::kThreat, {"r", "/p", "T"}), "wrong field count"},
      {"threat with 8 fields", Message(MessageType::kThreat, {"r", "/p", "T", "1", "2", "3", "4", "5"}),
       "wrong field count"},
      {"threat device empty", Message(MessageType::kThreat, {"r", "/p", "T", "", "2", "3", "4"}),
       "threat fields are invalid"},
      {"threat inode signed", Message(MessageType::kThreat, {"r", "/p", "T", "1", "-2", "3", "4"}),
       "threat fields are invalid"},
      {"threat size past 64 bits",
       Message(MessageType::kThreat, {"r", "/p", "T", "1", "2", "18446744073709551616", "4"}),
       "threat fields are invalid"},
      {"threat time with a space", Message(MessageType::kThreat, {"r", "/p", "T", "1", "2", "3", " 4"}),
       "threat fields are invalid"},
      {"threat empty id", Message(MessageType::kThreat, {"", "/p", "T", "1", "2", "3", "4"}),
       "threat fields are invalid"},
      {"threat largest values",
       Message(MessageType::kThreat, {"r", "/p", "T", "0", "18446744073709551615", "0", "007"}), ""},
      {"complete 2", Message(MessageType::kComplete, {"r", "1", "0", "5", "2"}), "complete fields are invalid"},
      {"complete true", Message(MessageType::kComplete, {"r", "1", "0", "5", "true"}), "complete fields are invalid"},
      {"error empty id", Message(MessageType::kError, {"", "c", "m"}), ""},
      {"error empty code", Message(MessageType::kError, {"", "", "m"}), "error code and message are required"},
      {"error empty message", Message(MessageType::kError, {"r", "c", ""}), "error code and message are required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a non-empty text proves that the validator clears error even when it returns
    // true.
    std::string error = "stale";
    EXPECT_EQ(ValidateMessage(c.message, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
}

TEST(FrameCodec, EncoderLimits) {
  // ADD_FAILURE catches the case where nothing is thrown. An exception of another type passes this
  // handler and fails the test in GoogleTest itself.
  try {
    EncodeFrame(Message(MessageType::kStartScan, std::vector<std::string>(257, "a")));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "too many fields");
  }
  // payload = 4 + (4 + 4) for the id + 3 * (4 + big) + (4 + last): exactly 1 MiB, then one more.
  const std::size_t big = kMaxFieldBytes;
  // The 16 is 4 for major, type and count, 8 for the id field and 4 for the last field's length
  // prefix. That leaves 1048576 - 16 - 786444 = 262116 bytes, below kMaxFieldBytes, so one more
  // byte breaks the payload limit and not the field limit.
  const std::size_t rest = kMaxPayload - 16 - 3 * (4 + big);
  auto make = [&](std::size_t last) {
    return Message(MessageType::kStartScan, {std::string(4, 'r'), std::string(big, 'a'), std::string(big, 'b'),
                                             std::string(big, 'c'), std::string(last, 'd')});
  };
  const std::size_t last = rest;
  EXPECT_EQ(4 + 8 + 3 * (4 + big) + 4 + last, kMaxPayload);
  EXPECT_EQ(EncodeFrame(make(last)).size(), kMaxFrame);
  try {
    // This limit has its own exception type. std::length_error does not derive from
    // std::invalid_argument, so callers must handle both.
    EncodeFrame(make(last + 1));
    ADD_FAILURE() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "payload is too large");
  }
  try {
    EncodeFrame(Message(MessageType::kError, {"", "", "m"}));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "error code and message are required");
  }
}

TEST(FrameCodec, MaximumFrameDecodes) {
  const std::size_t big = kMaxFieldBytes;
  // A different letter in each field lets the comparison notice fields of equal length that were
  // swapped.
  const Message m(MessageType::kStartScan, {std::string(4, 'r'), std::string(big, 'a'), std::string(big, 'b'),
                                            std::string(big, 'c'), std::string(kMaxPayload - 16 - 3 * (4 + big), 'd')});
  const Bytes frame = EncodeFrame(m);
  ASSERT_EQ(frame.size(), kMaxFrame);
  const auto r = Decode(frame);
  ASSERT_EQ(r.status, kFrameDecoded) << r.error;
  EXPECT_EQ(r.message, m);
}

TEST(FrameCodec, TextConversions) {
  EXPECT_EQ(Utf16ToUtf8(u""), "");
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  // Covers one, three and four byte forms: the last character is a surrogate pair, so 4 UTF-16
  // units become 8 bytes.
  EXPECT_EQ(Utf16ToUtf8(u"a\u4E2D\U0001F600"), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // The explicit lengths keep the NUL inside both strings. The conversions let it through,
  // although a message field may not contain one.
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  struct Case {
    const char* name;
    std::u16string wide;
  };
  for (const auto& c :
       {Case{"lone high", u"a\xD800"}, Case{"lone low", u"\xDC80z"}, Case{"reversed", u"\xDC00\xD800"}}) {
    SCOPED_TRACE(c.name);
    try {
      Utf16ToUtf8(c.wide);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid UTF-16");
    }
  }
  // In turn: a byte that never occurs in UTF-8, an overlong NUL, an encoded surrogate (U+D800),
  // and a three-byte character cut after its second byte.
  for (const char* bad : {"\xFF", "\xC0\x80", "\xED\xA0\x80", "\xE4\xB8"}) {
    SCOPED_TRACE(bad);
    try {
      Utf8ToUtf16(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid UTF-8");
    }
  }
}

}  // namespace
}  // namespace sarnovel::virus
