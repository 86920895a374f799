// Fuzz entry for the frame decoder: never crash, and whatever decodes re-encodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "virus_worker/protocol/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sarnovel::virus;
  const FrameDecodeResult r = DecodeFrame(data, size);
  if (r.status == kFrameDecoded) {
    const std::vector<uint8_t> again = EncodeFrame(r.message);
    if (again.size() != r.consumed || r.consumed > size || std::memcmp(again.data(), data, again.size()) != 0)
      std::abort();
  } else if (r.status == kFrameInvalid) {
    if (r.error.empty() || r.consumed != 0) std::abort();
  } else if (r.status != kFrameNeedMore || r.consumed != 0) {
    std::abort();
  }
  return 0;
}
