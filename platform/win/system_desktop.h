// The desktop services of a Linux session.
//
// Message boxes: one line on standard error, IDOK (the window kit replaces them with its own
// dialog). Folder picker: `zenity --file-selection --directory --title=<title>
// --filename=<home>/ --attach=<owner's window>`, started with posix_spawnp and an argv array
// while the calling thread keeps pumping its messages (the owner is disabled meanwhile, and the
// picker is transient for its top-level window, asked of zenity and set by the display part
// on the windows zenity shows, so that a click on the owner leaves the picker above it); exit 0 gives the folder on its
// standard output, exit 1 is a cancel; zenity missing, not started for want of descriptors, killed or failing
// otherwise goes to FallbackPickFolder with the reason, which by default answers it for the caller to tell the user
// (never a silent cancel). Opening an address: `xdg-open <address>` as one argv element, no shell.
// Clipboard: this process's Unicode text, also handed to the display's part (the X11 backend
// offers it as the CLIPBOARD selection). Tray: the display's part; none (every add fails)
// without one.
#pragma once

#include "platform/os/mutex.h"
#include "platform/win/desktop_services.h"

namespace sarnovel::platform {

// What a display backend adds to the session's services: the clipboard offered to other
// programs and a tray host. ClipboardChanged may come from any thread; Tray from the UI thread.
class DisplayDesktop {
 public:
  virtual ~DisplayDesktop() = default;
  virtual void ClipboardChanged(const std::optional<std::u16string>& text) = 0;
  virtual bool Tray(DWORD message, const NOTIFYICONDATAW& data) = 0;
  // The display's id of a top-level window (an X window), for another program's window that
  // belongs with it; 0 when the window has none.
  virtual unsigned long WindowIdOf(HWND) const { return 0; }
  // The windows process `pid` shows from now on belong with the top-level window `owner` (are
  // transient for it), until called again with 0 and null.
  virtual void KeepWithWindow(int /*pid*/, HWND /*owner*/) {}
};
// Installs the display's part (not owned; null removes it) and returns the previous one.
DisplayDesktop* SetDisplayDesktop(DisplayDesktop* display);

class SystemDesktop : public DesktopServices {
 public:
  int ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;
  FolderPick PickFolder(HWND owner, std::u16string_view title, std::u16string* path) override;
  bool OpenAddress(const std::string& address) override;
  void SetClipboardText(std::optional<std::u16string> text) override;
  std::optional<std::u16string> ClipboardText() override;
  bool Tray(DWORD message, const NOTIFYICONDATAW& data) override;

 protected:
  // The picker when zenity cannot serve, `why` (kNoPicker, kNoDescriptors or kPickerFailed): by
  // default none, answering `why`.
  virtual FolderPick FallbackPickFolder(HWND owner, std::u16string_view title, std::u16string* path, FolderPick why);

 private:
  platform::Mutex mu_;
  std::optional<std::u16string> clipboard_ GUARDED_BY(mu_);
};

// Runs zenity's folder picker as above: kChosen or kCancelled when it answered, else why not
// (kNoPicker: not installed; kNoDescriptors: no descriptor for its pipe or start; kPickerFailed:
// killed, another exit status, or another start failure).
FolderPick RunZenityFolderPicker(HWND owner, std::u16string_view title, std::u16string* path);

}  // namespace sarnovel::platform
