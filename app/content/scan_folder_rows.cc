// The host's side of the scan-folder rows: the add, remove and clear buttons of the Start
// pages (only there, only in Start), the folder picker and its notices. The lists and rows
// themselves are the ScanFolderFlow's.
#include <string>

#include "app/content/content_host_impl.h"
#include "app/sessions/scan_folders.h"
#include "platform/sys/message_box.h"
#include "platform/win/shell.h"

namespace sarnovel::content {

// Hands out a reference to what Folders returns, without a copy; ScanFolderList below returns its
// own vector instead.
const std::vector<std::u16string>& SarnovelContentHostImpl::scan_folders(UiPage page) {
  return scan_folders_.Folders(page);
}

std::vector<std::u16string> SarnovelContentHostImpl::ScanFolderList(UiPage page) { return scan_folders_.Folders(page); }

// Reads the state afresh, so outside Start nothing is drawn.
void SarnovelContentHostImpl::RefreshScanFolderRows() {
  if (state_.CurrentState() == UiPageState::Start) scan_folders_.ShowRows(state_.current);
}

void SarnovelContentHostImpl::AddScanFolder() {
  // Taken before the picker opens: the chosen folder goes to this page's list, whatever page is
  // current when the picker closes.
  const UiPage page = state_.current;
  if (!scan_folders_.ListOf(page) || state_.CurrentState() != UiPageState::Start) return;
  const platform::HWND owner = GetHostWindow();
  // Checked before the picker, so nobody chooses a folder that a full list must then refuse.
  if (scan_folders_.Full(page)) {
    if (ShowFolderLimitNotice) {
      ShowFolderLimitNotice();
    } else {
      platform::MessageBoxW(owner, Translate(u"最多显示 6 个扫描文件夹；请先移除一个文件夹。").c_str(),
                            Translate(u"提示").c_str(), platform::MB_ICONINFORMATION);
    }
    return;
  }
  // Kept in a local because lpszTitle only points at the text, which must outlive the picker call.
  const std::u16string title = Translate(u"选择要扫描的文件夹");
  platform::BROWSEINFOW info;
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = platform::BIF_RETURNONLYFSDIRS | platform::BIF_EDITBOX | platform::BIF_NEWDIALOGSTYLE;
  platform::PIDLIST_ABSOLUTE item = platform::SHBrowseForFolderW(&info);
  // Null means no folder was chosen, as on cancel: list and status line stay as they were.
  if (!item) return;
  char16_t buffer[platform::MAX_PATH] = {};
  const bool has_path = platform::SHGetPathFromIDListW(item, buffer) && buffer[0] != 0;
  // The item list belongs to the caller; freeing it before the path is judged covers both
  // outcomes.
  platform::CoTaskMemFree(item);
  if (!has_path) {
    SetStatusText(u"无法读取所选文件夹。");
    return;
  }
  if (scan_folders_.Add(page, std::u16string(buffer))) {
    RefreshScanFolderRows();
  } else {
    SetStatusText(u"该文件夹已经在扫描列表中。");
  }
}

void SarnovelContentHostImpl::RemoveScanFolderRow(int row) {
  const UiPage page = state_.current;
  // Rows count from 1, so 0 and negative numbers are dropped here; an upper bound is not checked
  // here.
  if (!scan_folders_.ListOf(page) || state_.CurrentState() != UiPageState::Start || row < 1) return;
  scan_folders_.Remove(page, row);
  RefreshScanFolderRows();
}

void SarnovelContentHostImpl::ClearScanFolderList() {
  const UiPage page = state_.current;
  if (!scan_folders_.ListOf(page) || state_.CurrentState() != UiPageState::Start) return;
  scan_folders_.Clear(page);
  RefreshScanFolderRows();
}

}  // namespace sarnovel::content
