// The desktop services seam: message boxes, the folder picker, opening an address, the
// clipboard and the tray. The platform's calls (MessageBoxW, SHBrowseForFolderW, ShellExecuteW,
// the clipboard calls, Shell_NotifyIconW) check their arguments and then ask the current
// services, so a test swaps the whole desktop for a headless recorder (headless_desktop.h) and
// the window kit swaps in its own dialogs (kit/popup/kit_desktop.h).
//
// Implementations are called on the thread that made the platform call (the UI thread for
// everything but the clipboard, which any thread may use) and must be thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/notify_icon.h"
#include "platform/win/win_types.h"

namespace sarnovel::platform {

// What a folder picker answered. The last three say why no picker answered, which the caller
// tells the user (never a silent cancel).
enum class FolderPick {
  kChosen,
  kCancelled,      // the user's cancel
  kNoPicker,       // no picker program is installed (zenity)
  kNoDescriptors,  // it could not be started for want of descriptors (the limit of open files)
  kPickerFailed,   // it started but ended without an answer (an error exit, a signal)
};

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // Answers IDOK, IDCANCEL, IDYES or IDNO as the style allows.
  virtual int ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) = 0;
  // Asks the user for a folder; *path is set on kChosen.
  virtual FolderPick PickFolder(HWND owner, std::u16string_view title, std::u16string* path) = 0;
  // Hands an address already checked to be http or https to the user's browser; false when
  // nothing could be started.
  virtual bool OpenAddress(const std::string& address) = 0;
  // Unicode text on the clipboard; nullopt when the clipboard holds none.
  virtual void SetClipboardText(std::optional<std::u16string> text) = 0;
  virtual std::optional<std::u16string> ClipboardText() = 0;
  // NIM_ADD / NIM_MODIFY / NIM_DELETE of a checked record; false when no tray host is there or
  // the icon is unknown (modify, delete) or already shown (add).
  virtual bool Tray(DWORD message, const NOTIFYICONDATAW& data) = 0;
};

// The services every call uses now: the installed ones, else the system's (system_desktop.h).
DesktopServices& CurrentDesktopServices();
// Installs `services` (not owned; null restores the system's) and returns the previous ones
// (null when the system's were current). MessageBoxW is routed to the installed services.
DesktopServices* SetDesktopServices(DesktopServices* services);

}  // namespace sarnovel::platform
