#include "engine/src/hash/file_hash.h"

#include <sys/mman.h>

#include "engine/src/hash/regular_file.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {

namespace {

// Mapped on its own instead of taken from the heap: the allocator would carve it from the
// thread's arena, whose pages it keeps after the thread ends, and pages never read into are
// never touched.
class MappedBlock {
 public:
  MappedBlock() = default;
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;
  ~MappedBlock() {
    if (data_ != nullptr) ::munmap(data_, kFileReadBlock);
  }
  unsigned char* Get() {
    if (data_ == nullptr) {
      void* const data = ::mmap(nullptr, kFileReadBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data != MAP_FAILED) data_ = data;
    }
    return static_cast<unsigned char*>(data_);
  }

 private:
  void* data_ = nullptr;
};

}  // namespace

unsigned char* ThreadReadBuffer() {
  thread_local MappedBlock block;
  return block.Get();
}

unsigned char* ThreadSecondReadBuffer() {
  thread_local MappedBlock block;
  return block.Get();
}

engine::Status HashFileContent(std::u16string_view path, const CancelWord& cancel, uint32_t* value,
                               const duplicate::WalkedReach* reach) {
  RegularFile file;
  if (!file.Open(path, /*sequential=*/true, reach)) return engine::Status(SN_FAILURE);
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
