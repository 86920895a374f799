/*
 * Carries file paths through a drag in one global memory block and turns the drag loop's calls
 * into callback calls. SetDropFileList packs the paths and hands the block to a data object, which
 * keeps it and gives out copies; ReadDropFileList unpacks such a copy. The drop target decides in
 * DragEnter whether the data holds a file list, and DragOver and Drop rely on that answer, so
 * DragEnter must come first. The drop source remembers the effect from GiveFeedback so that
 * QueryContinueDrag can report whether the drop was accepted.
 */
#include "app/ui/flow/drag_drop.h"

#include <cstring>

namespace gx {
namespace pw = sarnovel::platform;
namespace {

const FORMATETC kFileDropFormat{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};

// Both accepted ids yield the same Interface pointer, and success adds a reference that the caller
// must release. A refused id nulls the output, so no stale pointer is left behind.
template <class Interface, class Object>
HRESULT Answer(Object* self, Iid iid, Iid own, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid != Iid::kUnknown && iid != own) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = static_cast<Interface*>(self);
  self->AddRef();
  return S_OK;
}

}  // namespace

bool SetDropFileList(IDataObject* data, const std::vector<std::u16string>& paths) {
  if (data == nullptr || paths.empty()) return false;
  // The 2 extra bytes are the empty string that ends the list. Paths of 8 and 4 units need 20 + 2
  // + 18 + 10 = 50 bytes.
  size_t bytes = kDropFilesHeaderBytes + 2;
  for (const std::u16string& path : paths) bytes += 2 * (path.size() + 1);
  HGLOBAL block = pw::GlobalAlloc(pw::GHND, bytes);
  if (block == nullptr) return false;
  auto* memory = static_cast<unsigned char*>(pw::GlobalLock(block));
  if (memory == nullptr) {
    pw::GlobalFree(block);
    return false;
  }
  const uint32_t header[5] = {kDropFilesHeaderBytes, 0, 0, 0, 1};  // list offset, point, non-client, wide
  std::memcpy(memory, header, sizeof header);
  size_t at = kDropFilesHeaderBytes;
  for (const std::u16string& path : paths) {
    std::memcpy(memory + at, path.data(), 2 * path.size());
    at += 2 * (path.size() + 1);  // the zeroed block gives the terminators
  }
  pw::GlobalUnlock(block);
  FORMATETC format = kFileDropFormat;
  STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
  // The 1 passes ownership of the block to the data object, so it must not be freed here
  // afterwards. If the object already holds a file list, it releases this block and the result is
  // still true.
  data->SetData(&format, &medium, 1);
  return true;
}

std::vector<std::u16string> ReadDropFileList(HGLOBAL drop) {
  std::vector<std::u16string> paths;
  // The index 0xFFFFFFFF asks for the number of paths instead of a path.
  const uint32_t count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) continue;
    // The length leaves out the terminator, so the buffer has one unit more; resize then cuts it
    // to what was copied. A path of 4 units is read into 5 and cut back to 4.
    std::u16string path(length + 1, u'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// --- data object

DataObject::DataObject(const std::vector<std::u16string>& paths) { SetDropFileList(this, paths); }

DataObject::~DataObject() {
  for (auto& entry : entries_) ReleaseStgMedium(&entry.second);
}

HRESULT DataObject::QueryInterface(Iid iid, void** object) {
  return Answer<IDataObject>(this, iid, Iid::kDataObject, object);
}
ULONG DataObject::AddRef() { return ++refs_; }
ULONG DataObject::Release() {
  // The count is kept in a local because refs_ is gone once the object has deleted itself.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DataObject::GetData(const FORMATETC* format, STGMEDIUM* medium) {
  if (format == nullptr || medium == nullptr) return E_INVALIDARG;
  // The caller gets its own copy and must release it; the stored medium stays with the object. The
  // storage kind is not compared, so medium->tymed may differ from the one asked for.
  for (const auto& entry : entries_)
    if (entry.first.cfFormat == format->cfFormat) return CopyStgMedium(&entry.second, medium);
  return DV_E_FORMATETC;
}

HRESULT DataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT DataObject::QueryGetData(const FORMATETC* format) {
  if (format == nullptr) return E_INVALIDARG;
  for (const auto& entry : entries_)
    if (entry.first.cfFormat == format->cfFormat) return S_OK;
  return DV_E_FORMATETC;
}

HRESULT DataObject::GetCanonicalFormatEtc(const FORMATETC*, FORMATETC*) { return E_NOTIMPL; }

HRESULT DataObject::SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) {
  if (format == nullptr || medium == nullptr) return E_INVALIDARG;
  for (const auto& entry : entries_) {
    // A duplicate that was handed over still has to be released here, since the caller has given
    // it up and nothing will store it.
    if (entry.first.cfFormat == format->cfFormat && entry.first.tymed == format->tymed) {
      if (release) ReleaseStgMedium(medium);
      return S_OK;
    }
  }
  STGMEDIUM stored{};
  if (release) {
    // Taking over is a plain copy of the struct: the handle now belongs to entries_ and the
    // destructor releases it. Without release the contents are duplicated, and a failed copy
    // stores nothing.
    stored = *medium;
  } else if (const HRESULT hr = CopyStgMedium(medium, &stored); hr != S_OK) {
    return hr;
  }
  entries_.emplace_back(*format, stored);
  return S_OK;
}

HRESULT DataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) {
  if (enumerator == nullptr) return E_INVALIDARG;
  if (direction != DATADIR_GET) {
    *enumerator = nullptr;
    return E_NOTIMPL;
  }
  // The enumerator gets the formats in the order they were set, as they stand at this call.
  std::vector<FORMATETC> formats;
  for (const auto& entry : entries_) formats.push_back(entry.first);
  return SHCreateStdEnumFmtEtc(static_cast<ULONG>(formats.size()), formats.data(), enumerator);
}

HRESULT DataObject::DAdvise(const FORMATETC*, DWORD, void*, DWORD*) { return E_NOTIMPL; }
HRESULT DataObject::DUnadvise(DWORD) { return E_NOTIMPL; }
HRESULT DataObject::EnumDAdvise(void**) { return E_NOTIMPL; }

// --- drop source

HRESULT DropSource::QueryInterface(Iid iid, void** object) {
  return Answer<IDropSource>(this, iid, Iid::kDropSource, object);
}
ULONG DropSource::AddRef() { return ++refs_; }
ULONG DropSource::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Escape is tested first, so it cancels even while the button is held. A release ends the drag
// with DRAGDROP_S_DROP even when the last effect was none; only the callback's flag tells the two
// apart.
HRESULT DropSource::QueryContinueDrag(BOOL escape_pressed, DWORD key_state) {
  if (escape_pressed) {
    if (callback_) callback_->OnCancel();
    return DRAGDROP_S_CANCEL;
  }
  if (key_state & MK_LBUTTON) return S_OK;
  if (callback_) callback_->OnDrop(last_effect_ != DROPEFFECT_NONE);
  return DRAGDROP_S_DROP;
}

HRESULT DropSource::GiveFeedback(DWORD effect) {
  last_effect_ = effect;
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// --- drop target

HRESULT DropTarget::QueryInterface(Iid iid, void** object) {
  return Answer<IDropTarget>(this, iid, Iid::kDropTarget, object);
}
ULONG DropTarget::AddRef() { return ++refs_; }
ULONG DropTarget::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
  FORMATETC format = kFileDropFormat;
  // Kept for DragOver, which gets no data object, and for Drop. Each DragEnter decides afresh.
  accepted_ = data != nullptr && data->QueryGetData(&format) == S_OK;
  if (effect != nullptr) *effect = accepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (callback_) callback_->OnDragEnter(pt);
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL pt, DWORD* effect) {
  if (effect != nullptr) *effect = accepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (callback_) callback_->OnDragOver(pt);
  return S_OK;
}

HRESULT DropTarget::DragLeave() {
  if (callback_) callback_->OnDragLeave();
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) {
  // A refused drag has reported its enter and over phases, but its drop does not reach the
  // callback.
  if (!accepted_) {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  if (effect != nullptr) *effect = DROPEFFECT_COPY;
  std::vector<std::u16string> paths;
  FORMATETC format = kFileDropFormat;
  STGMEDIUM medium{};
  // The paths are copied out before the medium is released. If the data cannot be had, the
  // callback still hears of the drop, with an empty list.
  if (data != nullptr && data->GetData(&format, &medium) == S_OK) {
    paths = ReadDropFileList(medium.hGlobal);
    ReleaseStgMedium(&medium);
  }
  if (callback_) callback_->OnDrop(pt, paths);
  return S_OK;
}

}  // namespace gx
