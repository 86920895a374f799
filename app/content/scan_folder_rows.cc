// The folder lists of the large-file, duplicate and virus Start pages: built once from the
// user's known folders (or "SARNOVEL_SCAN_ROOT" alone), shown in six rows, edited by the add,
// remove and clear buttons. They live as long as the host and are never written to disk.
#include <string>

#include "app/content/content_host_impl.h"
#include "app/foundation/special_folder.h"
#include "app/sessions/scan_folders.h"
#include "kit/window/swindow.h"
#include "platform/sys/message_box.h"
#include "platform/text/utf.h"
#include "platform/win/shell.h"

namespace sarnovel::content {
namespace {

constexpr int kRowCount = 6;

// Downloads, Documents, Music, Pictures, Videos, Desktop; an unknown folder is the user home
// joined with the English name, or the bare name without a home.
std::vector<std::u16string> GetDefaultScanFolders(const TestHooks& hooks) {
  struct Known {
    int id;  // -1: the download folder, which has no shell folder id
    const char16_t* name;
  };
  static constexpr Known kKnown[] = {{-1, u"Downloads"},         {CSIDL_PERSONAL, u"Documents"},
                                     {CSIDL_MYMUSIC, u"Music"},  {CSIDL_MYPICTURES, u"Pictures"},
                                     {CSIDL_MYVIDEO, u"Videos"}, {CSIDL_DESKTOPDIRECTORY, u"Desktop"}};
  std::vector<std::u16string> folders;
  for (const Known& known : kKnown) {
    std::u16string path =
        known.id < 0 ? CSysSpecialFolder::GetDownloadsPath() : CSysSpecialFolder::GetFolderPath(known.id);
    if (path.empty()) {
      const std::u16string home = GetUserHomeDirectory(hooks);
      path = home.empty() ? std::u16string(known.name)
                          : (home.back() == u'/' ? home : home + u"/") + std::u16string(known.name);
    }
    folders.push_back(std::move(path));
  }
  return folders;
}

std::u16string RowName(std::u16string_view prefix, int row) { return std::u16string(prefix) + char16_t(u'0' + row); }

}  // namespace

std::vector<std::u16string>* SarnovelContentHostImpl::ScanFolderListOf(UiPage page) {
  switch (page) {
    case UiPage::Large:
    case UiPage::Duplicate:
    case UiPage::Virus:
      return &scan_folder_lists_[size_t(page) - 1];
    case UiPage::Junk:
      break;
  }
  return nullptr;
}

const std::vector<std::u16string>& SarnovelContentHostImpl::scan_folders(UiPage page) {
  static const std::vector<std::u16string> kNone;
  InitScanFolderLists();
  const std::vector<std::u16string>* list = ScanFolderListOf(page);
  return list ? *list : kNone;
}

std::vector<std::u16string> SarnovelContentHostImpl::ScanFolderList(UiPage page) {
  InitScanFolderLists();
  const std::vector<std::u16string>* list = ScanFolderListOf(page);
  return list ? *list : std::vector<std::u16string>{};
}

void SarnovelContentHostImpl::InitScanFolderLists() {
  if (folders_initialised_) return;
  const std::vector<std::u16string> defaults = GetDefaultScanFolders(hooks_);
  for (std::vector<std::u16string>& list : scan_folder_lists_) {
    std::vector<std::u16string> built;
    for (const std::u16string& folder : defaults) sessions::AddScanFolder(built, folder);
    list = std::move(built);
  }
  if (const std::optional<std::u16string> root = hooks_.ScanRoot()) {
    for (std::vector<std::u16string>& list : scan_folder_lists_) {
      sessions::ClearScanFolders(list);
      sessions::AddScanFolder(list, *root);
    }
  }
  folders_initialised_ = true;
}

void SarnovelContentHostImpl::RefreshScanFolderRows() {
  if (state_.CurrentState() != UiPageState::Start) return;
  const std::vector<std::u16string>* list = ScanFolderListOf(state_.current);
  SOUI::SWindow* content_host = ContentHostWidget();
  if (!list || !content_host) return;
  const int n = int(list->size());
  for (int i = 1; i <= kRowCount; ++i) {
    if (SOUI::SWindow* row = content_host->FindChildByName(RowName(u"start_root_row_", i))) {
      row->SetVisible(i <= n, false);
    }
    if (SOUI::SWindow* label = content_host->FindChildByName(RowName(u"start_root_", i))) {
      label->SetWindowText(i <= n ? (*list)[size_t(i - 1)] : std::u16string());
    }
    if (SOUI::SWindow* remove = content_host->FindChildByName(RowName(u"start_remove_", i))) {
      remove->EnableWindow(i <= n, false);
    }
  }
  content_host->Invalidate();
}

void SarnovelContentHostImpl::AddScanFolder() {
  InitScanFolderLists();
  std::vector<std::u16string>* list = ScanFolderListOf(state_.current);
  if (!list || state_.CurrentState() != UiPageState::Start) return;
  const platform::HWND owner = GetHostWindow();
  if (list->size() >= sessions::kMaxScanFolders) {
    if (ShowFolderLimitNotice) {
      ShowFolderLimitNotice();
    } else {
      platform::MessageBoxW(owner, Translate(u"最多显示 6 个扫描文件夹；请先移除一个文件夹。").c_str(),
                            Translate(u"提示").c_str(), platform::MB_ICONINFORMATION);
    }
    return;
  }
  const std::u16string title = Translate(u"选择要扫描的文件夹");
  platform::BROWSEINFOW info;
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = platform::BIF_RETURNONLYFSDIRS | platform::BIF_EDITBOX | platform::BIF_NEWDIALOGSTYLE;
  platform::PIDLIST_ABSOLUTE item = platform::SHBrowseForFolderW(&info);
  if (!item) return;
  char16_t buffer[platform::MAX_PATH] = {};
  const bool has_path = platform::SHGetPathFromIDListW(item, buffer) && buffer[0] != 0;
  platform::CoTaskMemFree(item);
  if (!has_path) {
    SetStatusText(u"无法读取所选文件夹。");
    return;
  }
  if (sessions::AddScanFolder(*list, std::u16string(buffer))) {
    RefreshScanFolderRows();
  } else {
    SetStatusText(u"该文件夹已经在扫描列表中。");
  }
}

void SarnovelContentHostImpl::RemoveScanFolderRow(int row) {
  InitScanFolderLists();
  std::vector<std::u16string>* list = ScanFolderListOf(state_.current);
  if (!list || state_.CurrentState() != UiPageState::Start || row < 1) return;
  sessions::RemoveScanFolder(*list, uint64_t(row - 1));
  RefreshScanFolderRows();
}

void SarnovelContentHostImpl::ClearScanFolderList() {
  InitScanFolderLists();
  std::vector<std::u16string>* list = ScanFolderListOf(state_.current);
  if (!list || state_.CurrentState() != UiPageState::Start) return;
  sessions::ClearScanFolders(*list);
  RefreshScanFolderRows();
}

}  // namespace sarnovel::content
