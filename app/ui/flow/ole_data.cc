/*
 * Supplies the working parts behind the data-transfer interfaces: an enumerator over format
 * records, copying and releasing of memory media, and reading paths out of a file-drop block. The
 * enumerator starts with no references and whoever creates it adds the first, so the receiver must
 * balance that with Release. Memory blocks are locked while their bytes are used and unlocked on
 * the way out.
 */
#include "app/ui/flow/ole_data.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace gx {
namespace pw = sarnovel::platform;
namespace {

// Walks its own copy of the format list, with next_ never going past the end. The last Release
// deletes the object, so it must be made with new; the private destructor enforces this.
class StdEnumFormats final : public IEnumFORMATETC {
 public:
  explicit StdEnumFormats(std::vector<FORMATETC> formats, size_t next = 0)
      : formats_(std::move(formats)), next_(next) {}

  HRESULT QueryInterface(Iid iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid != Iid::kUnknown && iid != Iid::kEnumFormatEtc) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IEnumFORMATETC*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) override {
    if (formats == nullptr) return E_POINTER;
    ULONG n = 0;
    for (; n < count && next_ < formats_.size(); ++n) formats[n] = formats_[next_++];
    if (fetched != nullptr) *fetched = n;
    // S_FALSE tells the caller that the list ran out: with three formats, Next(2) gives two and
    // S_OK, then Next(2) gives one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = formats_.size() - next_;
    // Stops at the end instead of running past it: with 2 left, Skip(4) moves by 2 and returns
    // S_FALSE.
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new (std::nothrow) StdEnumFormats(formats_, next_);
    if (*copy == nullptr) return E_OUTOFMEMORY;
    (*copy)->AddRef();
    return S_OK;
  }

 private:
  ~StdEnumFormats() override = default;
  std::atomic<ULONG> refs_{0};
  std::vector<FORMATETC> formats_;
  size_t next_;
};

// memcpy because the address need not be aligned for a 32-bit read.
uint32_t ReadU32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// `copy` is written only on success. The new record names no owner, even if the source has one, so
// ReleaseStgMedium will free the new block itself.
HRESULT CopyStgMedium(const STGMEDIUM* source, STGMEDIUM* copy) {
  if (source == nullptr || copy == nullptr) return E_POINTER;
  if (source->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
  const size_t bytes = pw::GlobalSize(source->hGlobal);
  const void* from = pw::GlobalLock(source->hGlobal);
  if (from == nullptr) return E_INVALIDARG;
  HGLOBAL block = pw::GlobalAlloc(pw::GMEM_MOVEABLE, bytes);
  void* to = block != nullptr ? pw::GlobalLock(block) : nullptr;
  if (to == nullptr) {
    pw::GlobalUnlock(source->hGlobal);
    if (block != nullptr) pw::GlobalFree(block);
    return E_OUTOFMEMORY;
  }
  std::memcpy(to, from, bytes);
  pw::GlobalUnlock(block);
  pw::GlobalUnlock(source->hGlobal);
  *copy = STGMEDIUM{TYMED_HGLOBAL, block, nullptr};
  return S_OK;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // When an owner is set the block is its business, so it is released instead of the block being
  // freed. Emptying the record afterwards makes a second call harmless.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr) {
    pw::GlobalFree(medium->hGlobal);
  }
  *medium = STGMEDIUM{};
}

HRESULT SHCreateStdEnumFmtEtc(ULONG count, const FORMATETC* formats, IEnumFORMATETC** enumerator) {
  if (enumerator == nullptr || (count != 0 && formats == nullptr)) return E_INVALIDARG;
  *enumerator = new (std::nothrow) StdEnumFormats(std::vector<FORMATETC>(formats, formats + count));
  if (*enumerator == nullptr) return E_OUTOFMEMORY;
  (*enumerator)->AddRef();
  return S_OK;
}

uint32_t DragQueryFileW(HGLOBAL drop, uint32_t index, char16_t* buffer, uint32_t units) {
  const size_t bytes = pw::GlobalSize(drop);
  const auto* block = static_cast<const unsigned char*>(pw::GlobalLock(drop));
  if (block == nullptr) return 0;
  uint32_t result = 0;
  // Byte 0 holds the offset of the path list and byte 16 the wide-character flag; only lists of
  // UTF-16 paths are read.
  if (bytes >= kDropFilesHeaderBytes && ReadU32(block + 16) == 1) {
    const size_t offset = ReadU32(block);
    // Units from the list's start up to the block's end; the last, odd byte is not a unit.
    const size_t total = offset <= bytes ? (bytes - offset) / 2 : 0;
    // The offset may be odd, so the list is copied into aligned storage before it is read as
    // char16_t.
    std::vector<char16_t> list(total);
    if (total != 0) std::memcpy(list.data(), block + offset, total * 2);
    size_t at = 0;
    uint32_t count = 0;
    // An empty string ends the list. For the units a b 0 c 0 0 the paths start at 0 and 3, and the
    // zero at 5 stops the loop with a count of 2.
    while (at < total && list[at] != 0) {
      size_t end = at;
      while (end < total && list[end] != 0) ++end;
      if (end == total) break;  // a path without its terminator is not part of the list
      if (count == index) {
        const size_t length = end - at;
        if (buffer == nullptr) {
          result = static_cast<uint32_t>(length);
        } else if (units != 0) {
          // One unit is kept for the terminator: a 5-unit path with `units` 3 copies 2 and returns
          // 2. The test for zero above keeps the subtraction from wrapping.
          const size_t n = length < units - 1 ? length : units - 1;
          std::memcpy(buffer, list.data() + at, n * 2);
          buffer[n] = 0;
          result = static_cast<uint32_t>(n);
        }
        break;
      }
      ++count;
      at = end + 1;
    }
    // This index matches no path, so the loop has walked the whole list and `count` is the total.
    if (index == 0xFFFFFFFFu) result = count;
  }
  pw::GlobalUnlock(drop);
  return result;
}

}  // namespace gx
