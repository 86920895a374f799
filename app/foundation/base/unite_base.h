// The error-text base of the foundation's utility classes.
//
// Utilities report failure by their result and leave a message in the object: by convention
// "Err:" + the reason and arguments, ending with the class and operation name. A new error
// replaces the old one and nothing clears it by itself. Objects are used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "app/foundation/base/format_w.h"

namespace sarnovel {

// A growable, always terminated UTF-16 text on the C heap.
class WideTextBuffer {
 public:
  static constexpr uint32_t kInitialUnits = 260;

  WideTextBuffer();
  ~WideTextBuffer();
  WideTextBuffer(const WideTextBuffer&) = delete;
  WideTextBuffer& operator=(const WideTextBuffer&) = delete;

  // Makes room for `n` units; returns the previous capacity. The block is replaced (losing its
  // text) only when it is too small; the recorded capacity becomes `n` either way, so a smaller
  // request lowers the capacity without reallocating. Allocation failure throws bad_alloc.
  uint32_t Reserve(uint32_t n);

  // Formats (see FormatW) and stores the message, growing the block to length + 1 units.
  template <typename... Args>
  void Format(std::u16string_view format, const Args&... args) {
    Assign(FormatW(format, args...));
  }
  void Assign(std::u16string_view text);
  void Clear();

  const char16_t* text() const { return text_; }
  uint32_t capacity() const { return capacity_; }

 private:
  char16_t* text_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t block_units_ = 0;  // real size of the block, which capacity_ may understate
};

class CUniteBase {
 public:
  CUniteBase() = default;
  virtual ~CUniteBase() = default;
  CUniteBase(const CUniteBase&) = delete;
  CUniteBase& operator=(const CUniteBase&) = delete;

  virtual void Init() {}
  virtual const char16_t* GetErrorText() { return error_.text(); }
  virtual const char16_t* ClearErrorText() {
    error_.Clear();
    return error_.text();
  }
  virtual const char16_t* GetInfoText() { return info_.text(); }
  virtual const char16_t* ClearInfoText() {
    info_.Clear();
    return info_.text();
  }
  // Dispatch through the getters and clearers above, so a derived override applies.
  virtual const char16_t* ErrorText() { return GetErrorText(); }
  virtual const char16_t* ResetErrorText() { return ClearErrorText(); }
  virtual const char16_t* InfoText() { return GetInfoText(); }
  virtual const char16_t* ResetInfoText() { return ClearInfoText(); }

 protected:
  WideTextBuffer& error_buffer() { return error_; }
  WideTextBuffer& info_buffer() { return info_; }

 private:
  WideTextBuffer error_;
  WideTextBuffer info_;
};

// A switch object of the HTTP classes' debug callback; it writes nothing.
class CDebugStr {
 public:
  CDebugStr() = default;
  explicit CDebugStr(int32_t enabled) : enabled_(enabled) {}
  virtual ~CDebugStr() = default;
  virtual bool Check() { return Ready(); }
  virtual bool Flush() { return true; }
  virtual bool IsReady() { return true; }
  virtual void Enable() { enabled_ = 1; }
  virtual bool Ready() { return IsReady(); }
  int32_t enabled() const { return enabled_; }

 private:
  int32_t enabled_ = 1;
};

}  // namespace sarnovel
