#include "app/shell/program/startup_boxes.h"

#include <unistd.h>

#include <optional>

#include "app/foundation/base/diagnostic_log.h"
#include "kit/popup/smessagebox.h"
#include "platform/sys/message_box.h"
#include "platform/sys/process_spawn.h"
#include "platform/text/utf.h"
#include "platform/win/desktop_services.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

int ShowEarlyBox(bool with_display, std::u16string_view text, std::u16string_view caption, pw::UINT type) {
  pw::WriteMessageBoxLine(text, caption, type);
  LogDiagnosticEvent(
      kLogWarn, "bootstrap.message_box",
      "caption=\"" + pw::Utf16ToUtf8Lossless(caption) + "\" text=\"" + pw::Utf16ToUtf8Lossless(text) + "\"");
  if (with_display) {
    // The box stands for a modal one: start-up goes on once the user has closed it.
    // zenity refuses a title it cannot convert to its locale's codeset (LANG=C, a locale not
    // installed): it gets a UTF-8 one then.
    const std::optional<std::vector<std::string>> environment = pw::Utf8ChildEnvironment();
    pw::SpawnedProcess child;
    if (pw::SpawnProcess("zenity", ZenityErrorArgs(text, caption), pw::SpawnStdio{}, &child,
                         environment ? &*environment : nullptr) == 0) {
      int status = 0;
      pw::WaitForProcess(child, -1, &status);
      if (child.pidfd >= 0) ::close(child.pidfd);
    }
  }
  return pw::IDOK;
}

// The kit's dialog, with the same line on standard error first.
class EchoingKitDesktop : public SOUI::KitDesktop {
 public:
  int ShowMessageBox(pw::HWND owner, std::u16string_view text, std::u16string_view caption, pw::UINT type) override {
    pw::WriteMessageBoxLine(text, caption, type);
    return SOUI::KitDesktop::ShowMessageBox(owner, text, caption, type);
  }
};

EchoingKitDesktop& KitBoxes() {
  static auto* desktop = new EchoingKitDesktop;  // windows may outlive static destruction
  return *desktop;
}

}  // namespace

std::vector<std::string> ZenityErrorArgs(std::u16string_view text, std::u16string_view caption) {
  return {"--error", "--no-markup", "--title=" + pw::Utf16ToUtf8Lossless(caption),
          "--text=" + pw::Utf16ToUtf8Lossless(text)};
}

void UseEarlyBoxes(bool with_display) {
  pw::SetDesktopServices(nullptr);
  pw::SetMessageBoxHandler([with_display](pw::HWND, std::u16string_view text, std::u16string_view caption,
                                          pw::UINT type) { return ShowEarlyBox(with_display, text, caption, type); });
}

void UseKitBoxes() { pw::SetDesktopServices(&KitBoxes()); }

void UsePlainBoxes() {
  pw::SetDesktopServices(nullptr);
  pw::SetMessageBoxHandler(nullptr);
}

}  // namespace sarnovel::shell
