// Fuzz target for the resource reply readers and the strict Base64 decoder: any input gives a
// result without a crash; a failure leaves the entries as they were and holds a coded "-3"
// message; a success adds one plain-named entry; a decoded text re-encodes to its input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/foundation/formats/base64.h"
#include "app/online/resource_codec.h"

namespace {

constexpr char kNonce[] = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
constexpr char kKey[] = "fuzz-key-of-28-printable-chr";

void CheckReply(bool ok, size_t before, const std::vector<sarnovel::ResourceEntry>& entries,
                const std::u16string& message) {
  if (ok) {
    if (!message.empty()) std::abort();
  } else if (entries.size() != before || message.rfind(u"-3;", 0) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<sarnovel::ResourceEntry> entries(1);
  std::u16string message;
  bool ok = sarnovel::ParseEncryptedResourceReply(input, kNonce, kKey, entries, message);
  CheckReply(ok, 1, entries, message);
  if (ok && (entries.size() != 2 || !sarnovel::IsPlainFileName(entries.back().file_name))) std::abort();

  entries.resize(1);
  ok = sarnovel::ParsePlainResourceList(input, entries, message);
  CheckReply(ok, 1, entries, message);

  std::string bytes;
  if (sarnovel::DecodeBase64Strict(input, bytes)) {
    sarnovel::CBase64Ex b64;
    if (bytes.empty() || b64.Encode(bytes.data(), bytes.size()) != input) std::abort();
  }
  return 0;
}
