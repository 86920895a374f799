// The kit's folder picker, for when the desktop's (zenity) cannot serve.
//
// A modal dialog that starts in the user's home folder and lists the sub-folders of the
// current folder (symbolic links and hidden folders are not offered). Choosing a row shows its
// path in the path field; "Open" enters it, "Up" goes to the parent folder; OK answers the
// path shown (the current folder when no row is chosen), Cancel and Escape answer nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/host/shostdialog.h"
#include "kit/popup/smessagebox.h"

namespace SOUI {

class SListView;

class SFolderDialog : public SHostDialog {
 public:
  SFolderDialog();
  ~SFolderDialog() override;
  // The chosen folder, or nullopt when cancelled (or the dialog could not be made).
  std::optional<std::u16string> Run(HWND owner, std::u16string_view title, std::u16string start = {});

  // What the dialog shows now (for code driving it, as tests do).
  const std::u16string& CurrentFolder() const { return current_; }
  const std::vector<std::u16string>& SubFolders() const { return names_; }
  std::u16string ShownPath() const;
  // Chooses the row of `name` (false when the current folder has no such sub-folder).
  bool Choose(std::u16string_view name);
  void OpenChosen();
  void Up();

 protected:
  bool OnFireEvent(EventArgs* e) override;

 private:
  class Adapter;
  void Enter(std::u16string folder);
  void ShowPath(const std::u16string& path);

  std::u16string current_;
  std::vector<std::u16string> names_;
  Adapter* adapter_ = nullptr;  // owned by the list view
  SListView* list_ = nullptr;
  SWindow* path_ = nullptr;
};

// The session's desktop services with the kit's dialogs: message boxes are SMessageBox, the
// folder picker falls back to SFolderDialog.
class KitFolderDesktop : public KitDesktop {
 protected:
  sarnovel::platform::FolderPick FallbackPickFolder(HWND owner, std::u16string_view title, std::u16string* path,
                                                    sarnovel::platform::FolderPick why) override;
};

}  // namespace SOUI
