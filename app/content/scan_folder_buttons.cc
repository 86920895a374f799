// The host's side of the scan-folder rows: the add, remove and clear buttons of the Start
// pages (only there, only in Start), the folder picker and its notices (the limit, and why no
// picker answered), and the check of the listed folders when a scan starts. The lists and rows themselves are the
// ScanFolderFlow's.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/content/content_host_impl.h"
#include "app/content/flow_texts.h"
#include "kit/window/swindow.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/win_error.h"
#include "platform/sys/message_box.h"
#include "platform/text/visible_form.h"
#include "platform/win/shell.h"

namespace sarnovel::content {
namespace {

// Why the picker gave no folder, from SHBrowseForFolderW's last error, in the user's language;
// empty for the user's own cancel.
std::u16string PickerFailureText(uint32_t error) {
  switch (error) {
    case platform::kErrorFileNotFound:
      return Translate(u"没有可用的文件夹选择器（请安装 zenity）。");
    case platform::kErrorTooManyOpenFiles:
      return FormatTranslated(u"文件夹选择器未能启动：打开的文件过多（上限为 %s）。请提高打开文件数的上限后重试。",
                              {NumberText(uint64_t(platform::OpenFileLimit(std::numeric_limits<long>::max())))});
    case platform::kErrorGenFailure:
    case platform::kErrorNotEnoughMemory:
      return Translate(u"文件夹选择器（zenity）出错，未选择任何文件夹。");
    default:
      return {};
  }
}

}  // namespace

void SarnovelContentHostImpl::RefreshScanFolderRows() {
  if (page_state().CurrentState() != UiPageState::Start) return;
  scan_.folders().ShowRows(page_state().current);
  // A row cuts its folder in the middle; the tool tip reads it whole.
  SOUI::SWindow* content = ContentHostWidget();
  const std::vector<std::u16string>* list = scan_.folders().ListOf(page_state().current);
  if (!content || !list) return;
  for (size_t i = 1; i <= 6; ++i) {
    const std::u16string tip = i <= list->size() ? platform::VisibleForm((*list)[i - 1]) : std::u16string();
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    for (const char16_t* prefix : {u"start_root_row_", u"start_root_"})
      if (SOUI::SWindow* w = content->FindChildByName(prefix + n)) w->SetToolTipText(tip);
  }
}

void SarnovelContentHostImpl::AddScanFolder() {
  const UiPage page = page_state().current;
  if (!scan_.folders().ListOf(page) || page_state().CurrentState() != UiPageState::Start) return;
  const platform::HWND owner = GetHostWindow();
  if (scan_.folders().Full(page)) {
    if (questions_.show_folder_limit_notice) {
      questions_.show_folder_limit_notice();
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
  if (!item) {
    const std::u16string failure = PickerFailureText(platform::GetLastError());
    if (failure.empty()) return;
    ShowNotice(questions_, owner, failure, platform::MB_ICONERROR);
    return;
  }
  char16_t buffer[platform::MAX_PATH] = {};
  const bool has_path = platform::SHGetPathFromIDListW(item, buffer) && buffer[0] != 0;
  platform::CoTaskMemFree(item);
  if (!has_path) {
    SetStatusText(u"无法读取所选文件夹。");
    return;
  }
  if (scan_.folders().Add(page, std::u16string(buffer))) {
    scan_.FolderAdded();
    RefreshScanFolderRows();
  } else {
    SetStatusText(u"该文件夹已经在扫描列表中。");
  }
}

void SarnovelContentHostImpl::RemoveScanFolderRow(int row) {
  const UiPage page = page_state().current;
  if (!scan_.folders().ListOf(page) || page_state().CurrentState() != UiPageState::Start || row < 1) return;
  scan_.folders().Remove(page, row);
  RefreshScanFolderRows();
}

void SarnovelContentHostImpl::ClearScanFolderList() {
  const UiPage page = page_state().current;
  if (!scan_.folders().ListOf(page) || page_state().CurrentState() != UiPageState::Start) return;
  scan_.folders().Clear(page);
  RefreshScanFolderRows();
}

}  // namespace sarnovel::content
