// The small part of OLE's data-transfer model that dragging files in and out needs: result
// codes, the format and medium records, the interfaces a drag loop calls, and the helpers for
// media and file-drop blocks. Media hold movable memory blocks (platform/win/clipboard.h) only.
#pragma once

#include <cstdint>

#include "platform/win/clipboard.h"
#include "platform/win/win_types.h"

namespace gx {

using HRESULT = int32_t;
using HGLOBAL = sarnovel::platform::HGLOBAL;
using ULONG = uint32_t;
using DWORD = uint32_t;
using BOOL = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

inline constexpr uint16_t CF_HDROP = 15;
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_FILE = 2;
inline constexpr DWORD DATADIR_GET = 1;
inline constexpr DWORD DATADIR_SET = 2;
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD MK_LBUTTON = 0x0001;

enum class Iid { kUnknown, kDataObject, kDropSource, kDropTarget, kEnumFormatEtc };

struct FORMATETC {
  uint16_t cfFormat = 0;
  void* ptd = nullptr;  // target device: always none here
  DWORD dwAspect = DVASPECT_CONTENT;
  int32_t lindex = -1;
  DWORD tymed = TYMED_NULL;
};

class IUnknown;

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  HGLOBAL hGlobal = nullptr;
  IUnknown* pUnkForRelease = nullptr;
};

struct POINTL {
  int32_t x = 0, y = 0;
};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(Iid iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IEnumFORMATETC : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, FORMATETC* formats, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** copy) = 0;
};

class IDataObject : public IUnknown {
 public:
  virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) = 0;
  virtual HRESULT DAdvise(const FORMATETC* format, DWORD flags, void* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(void** enumerator) = 0;
};

class IDropSource : public IUnknown {
 public:
  virtual HRESULT QueryContinueDrag(BOOL escape_pressed, DWORD key_state) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

class IDropTarget : public IUnknown {
 public:
  virtual HRESULT DragEnter(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD key_state, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD key_state, POINTL pt, DWORD* effect) = 0;
};

// A copy of a memory medium into a new block the copy owns; DV_E_TYMED for other kinds,
// E_OUTOFMEMORY when no block can be had.
HRESULT CopyStgMedium(const STGMEDIUM* source, STGMEDIUM* copy);
// Frees the block (or releases the owner that stands for it) and empties the record.
void ReleaseStgMedium(STGMEDIUM* medium);

// An enumerator over copies of `formats`, holding one reference.
HRESULT SHCreateStdEnumFmtEtc(ULONG count, const FORMATETC* formats, IEnumFORMATETC** enumerator);

// The shell's file-drop block ("DROPFILES"): 20 header bytes, then the UTF-16 paths one after
// another with their terminators, then one more terminator.
inline constexpr uint32_t kDropFilesHeaderBytes = 20;

// Index 0xFFFFFFFF: the number of paths. Otherwise the length of path `index` without its
// terminator when `buffer` is null, else the units copied into `buffer` (at most `units` - 1,
// terminated). 0 for a block that is not a well-formed file-drop block or an index past the end.
uint32_t DragQueryFileW(HGLOBAL drop, uint32_t index, char16_t* buffer, uint32_t units);

}  // namespace gx
