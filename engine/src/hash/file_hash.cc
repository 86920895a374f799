#include "engine/src/hash/file_hash.h"

#include <memory>
#include <new>

#include "engine/src/hash/regular_file.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {

unsigned char* ThreadReadBuffer() {
  thread_local std::unique_ptr<unsigned char[]> buffer;
  if (!buffer) buffer.reset(new (std::nothrow) unsigned char[kFileReadBlock]);
  return buffer.get();
}

engine::Status HashFileContent(std::u16string_view path, const CancelWord& cancel, uint32_t* value) {
  RegularFile file;
  if (!file.Open(path, /*sequential=*/true)) return engine::Status(SN_FAILURE);
  unsigned char* buffer = ThreadReadBuffer();
  if (buffer == nullptr) return engine::Status(SN_FAILURE);
  Xxh32Stream stream(0);
  for (;;) {
    if (cancel.IsSet()) return engine::Status(SN_CANCELLED);
    const int64_t got = file.Read(buffer, kFileReadBlock);
    if (got < 0) return engine::Status(SN_FAILURE);
    // A file read to its end keeps its hash even when cancel comes during the last empty read.
    if (got == 0) break;
    if (cancel.IsSet()) return engine::Status(SN_CANCELLED);
    stream.Update(buffer, static_cast<std::size_t>(got));
  }
  *value = stream.Digest();
  return engine::Status::Ok();
}

}  // namespace sarnovel::hash
