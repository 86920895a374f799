// The platform's cursors on X11: each cursor SetCursor makes current is shown, as the matching
// X font cursor, on the backend's window that last had the pointer. UI thread only.
#pragma once

#include <cstdint>
#include <map>

namespace SOUI {

class SX11Backend;

// The X font cursor shape (XC_*) for a standard cursor id (IDC_*); the arrow for any other.
unsigned int X11FontCursorShape(uintptr_t cursor_id);

class SX11Cursors {
 public:
  // Installs itself as the platform's cursor sink for its lifetime.
  explicit SX11Cursors(SX11Backend& backend);
  ~SX11Cursors();
  SX11Cursors(const SX11Cursors&) = delete;
  SX11Cursors& operator=(const SX11Cursors&) = delete;

  unsigned long pointer_window() const { return pointer_window_; }

 private:
  void Show(uintptr_t cursor_id);

  SX11Backend& backend_;
  unsigned long pointer_window_ = 0;
  std::map<unsigned int, unsigned long> cursors_;  // shape -> X cursor, made on first use
};

}  // namespace SOUI
