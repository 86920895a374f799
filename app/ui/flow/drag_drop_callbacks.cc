/*
 * Shows each drag phase on a status window and does the file work when a drop is accepted. Both
 * callbacks set colour and text through ShowOn, then work inside a try block, so that a helper's
 * exception ends as text on the window. The window is a plain pointer that is not owned: it may be
 * null, otherwise it must outlive the callback.
 */
#include "app/ui/flow/drag_drop_callbacks.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/ui/flow/drop_paths.h"
#include "kit/window/swindow.h"
#include "platform/fs/directory.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::ui {
namespace pw = platform;
namespace {

void ShowOn(SOUI::SWindow* status, const char16_t* colour, std::u16string_view text) {
  if (status == nullptr) return;
  status->SetAttribute(u"colorBkgnd", colour);
  status->SetWindowText(text);
}

// Replaces the text only, so the colour of the failed phase stays.
void ShowError(SOUI::SWindow* status, const std::exception& error) {
  if (status != nullptr) status->SetWindowText(pw::Utf8ToUtf16Lossless(error.what()));
}

}  // namespace

DropSourceCallback::DropSourceCallback(SOUI::SWindow* status, std::vector<std::u16string> paths, DropWait wait)
    : status_(status), paths_(std::move(paths)), wait_(std::move(wait)) {
  // An empty wait means a real sleep on the calling thread.
  if (!wait_) wait_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  Show(u"#3498db", u"Draging out");
}

void DropSourceCallback::Show(const char16_t* colour, std::u16string_view text) { ShowOn(status_, colour, text); }

void DropSourceCallback::OnDrop(bool accepted) {
  Show(u"#74ff5e", u"Dropping");
  // A refused drop ends here, before the wait and before any folder is made.
  if (!accepted) return;
  wait_(1000);
  try {
    for (const std::u16string& path : paths_) {
      // An exception here ends the loop, so the paths after it get no placeholder.
      MakeDirectories(GetPathFolder(path));
      int err = 0;
      // O_EXCL makes the open fail when the name exists, even as a link, and that path is then
      // skipped without a message.
      pw::UniqueFd file =
          pw::OpenFileAt(Utf8FromWide(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, &err);
      if (file.valid()) {
        // The size less one leaves out the string's closing null: 11 - 1 = 10 bytes.
        const ssize_t written = ::write(file.get(), kPlaceholder, sizeof kPlaceholder - 1);
        (void)written;  // a short placeholder carries no meaning either
      }
    }
  } catch (const std::exception& error) {
    ShowError(status_, error);
  }
}

void DropSourceCallback::OnCancel() {
  wait_(1000);
  Show(u"#ff9e4f", u"Cancelling drag drop");
}

DropTargetCallback::DropTargetCallback(SOUI::SWindow* status, std::u16string destination)
    : status_(status), destination_(std::move(destination)) {
  Show(u"#eaeaea", u"Nothing happen");
}

void DropTargetCallback::Show(const char16_t* colour, std::u16string_view text) { ShowOn(status_, colour, text); }

void DropTargetCallback::OnDragEnter(gx::POINTL) { Show(u"#ff00ea", u"Somthing Enter"); }
void DropTargetCallback::OnDragOver(gx::POINTL) { Show(u"#00ffea", u"Someting draging"); }
void DropTargetCallback::OnDragLeave() { Show(u"#eaeaea", u"Nothing happen"); }

void DropTargetCallback::OnDrop(gx::POINTL, const std::vector<std::u16string>& paths) {
  // Shown before the work, so that an error text replaces it and is not overwritten.
  Show(u"#9b59b6", u"Something Drop, Please look " + destination_);
  try {
    MakeDirectories(destination_);
    for (const std::u16string& path : paths)
      CopySingleFile(path, pw::JoinPath(destination_, GetPathFileName(path)), false);  // a failure is ignored
  } catch (const std::exception& error) {
    ShowError(status_, error);
  }
}

}  // namespace sarnovel::ui
