// The objects a drag loop calls: a data object carrying file paths in the file-drop format, a
// drop source and a drop target that hand the drag's phases to callbacks. Starting a drag and
// registering a window as a target are the caller's; the kit has no drag loop of the desktop's
// own (XDND), so nothing here reaches another program. Reference counts are atomic; everything
// else runs on the thread of the drag loop (the UI thread). No method throws.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/flow/ole_data.h"
#include "platform/win/win_types.h"

namespace gx {

class IDropSourceCallback {
 public:
  virtual ~IDropSourceCallback() = default;
  virtual void OnDrop(bool accepted) = 0;
  virtual void OnCancel() = 0;
};

class IDropTargetCallback {
 public:
  virtual ~IDropTargetCallback() = default;
  virtual void OnDragEnter(POINTL pt) = 0;
  virtual void OnDragOver(POINTL pt) = 0;
  virtual void OnDragLeave() = 0;
  virtual void OnDrop(POINTL pt, const std::vector<std::u16string>& paths) = 0;
};

// Builds the file-drop block of `paths` and stores it on `data` (handing the block over). False,
// with nothing stored, for an empty list, a null object or when no block can be had.
bool SetDropFileList(IDataObject* data, const std::vector<std::u16string>& paths);

// The paths of a file-drop block, each whole whatever its length; empty for a bad block.
std::vector<std::u16string> ReadDropFileList(HGLOBAL drop);

// Starts with no reference: its creator takes the first.
class DataObject final : public IDataObject {
 public:
  DataObject() = default;
  explicit DataObject(const std::vector<std::u16string>& paths);
  DataObject(const DataObject&) = delete;
  DataObject& operator=(const DataObject&) = delete;

  HRESULT QueryInterface(Iid iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Only the clipboard format is compared.
  HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(const FORMATETC* format) override;
  HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override;
  // A second set of a format and storage kind already held keeps the first.
  HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) override;
  HRESULT DAdvise(const FORMATETC* format, DWORD flags, void* sink, DWORD* connection) override;
  HRESULT DUnadvise(DWORD connection) override;
  HRESULT EnumDAdvise(void** enumerator) override;

 private:
  ~DataObject() override;
  std::atomic<ULONG> refs_{0};
  std::vector<std::pair<FORMATETC, STGMEDIUM>> entries_;
};

// Starts holding one reference.
class DropSource final : public IDropSource {
 public:
  explicit DropSource(std::shared_ptr<IDropSourceCallback> callback = nullptr) : callback_(std::move(callback)) {}
  DropSource(const DropSource&) = delete;
  DropSource& operator=(const DropSource&) = delete;

  HRESULT QueryInterface(Iid iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override;
  HRESULT GiveFeedback(DWORD effect) override;

 private:
  ~DropSource() override = default;
  std::shared_ptr<IDropSourceCallback> callback_;
  std::atomic<ULONG> refs_{1};
  DWORD last_effect_ = DROPEFFECT_NONE;
};

// Starts holding one reference. There is no drag-image service on this desktop.
class DropTarget final : public IDropTarget {
 public:
  DropTarget(sarnovel::platform::HWND window, std::shared_ptr<IDropTargetCallback> callback)
      : window_(window), callback_(std::move(callback)) {}
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  HRESULT QueryInterface(Iid iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT DragOver(DWORD key_state, POINTL pt, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) override;

  sarnovel::platform::HWND window() const { return window_; }

 private:
  ~DropTarget() override = default;
  sarnovel::platform::HWND window_;
  std::shared_ptr<IDropTargetCallback> callback_;
  std::atomic<ULONG> refs_{1};
  bool accepted_ = false;
};

}  // namespace gx
