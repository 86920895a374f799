/*
 * Lets the user walk through folders in a modal window and answers the path of the chosen one. Run
 * builds the window and its list on first use, enters the start folder and blocks in DoModal;
 * meanwhile the Open and Up buttons lead to Enter, which reads a folder into names_, and a change
 * of row rewrites the path field. The answer is worked out from the current folder and the
 * selected row, so names_ and the selection have to change together.
 */
#include "kit/popup/folder_dialog.h"

#include <cstdlib>

#include "kit/core/kit_string.h"
#include "kit/view/adapter.h"
#include "kit/view/slistview.h"
#include "platform/fs/directory.h"
#include "platform/text/utf.h"
#include "platform/win/window.h"

namespace SOUI {

namespace pw = sarnovel::platform;

namespace {

// These ids have to match the id attributes in kLayout, as OnFireEvent tells the two buttons apart
// by them.
constexpr int kOpenId = 100;
constexpr int kUpId = 101;

constexpr char16_t kLayout[] =
    uR"(<root>
  <text name="folder_title" pos="10,8,-10,@22"/>
  <text name="folder_path" pos="10,34,-180,@24" colorBkgnd="#FFFFFF"/>
  <button name="folder_open" id="100" pos="-170,34,@75,@24">Open</button>
  <button name="folder_up" id="101" pos="-85,34,@75,@24">Up</button>
  <listview name="folder_list" pos="10,66,-10,-50" colorItemSelBkgnd="#CCE4FF">
    <template itemHeight="24"><window size="-2,24"><text name="name" pos="6,0,-0,-0"/></window></template>
  </listview>
  <button name="folder_ok" id="1" pos="-190,-40,@80,@30">OK</button>
  <button name="folder_cancel" id="2" pos="-100,-40,@80,@30">Cancel</button>
</root>)";

std::u16string Join(const std::u16string& folder, std::u16string_view name) {
  std::u16string out = folder;
  // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
  if (out.empty() || out.back() != u'/') out += u'/';
  out += name;
  return out;
}

// Sub-folders only: links are never followed and hidden folders are left out.
std::vector<std::u16string> ListFolders(const std::u16string& folder) {
  std::vector<std::u16string> out;
  int err = 0;
  pw::UniqueFd fd = pw::OpenDirectory(pw::Utf16ToUtf8Lossless(folder), pw::FollowRule::kLastComponent, &err);
  // A folder that cannot be opened looks like one without sub-folders.
  if (!fd.valid()) return out;
  std::vector<pw::DirectoryEntry> entries;
  pw::ListDirectory(fd.get(), &entries);
  for (const auto& e : entries)
    if (e.kind == pw::EntryKind::kDirectory && !e.name16.empty() && e.name16[0] != u'.') out.push_back(e.name16);
  return out;
}

}  // namespace

class SFolderDialog::Adapter : public SAdapterBase {
 public:
  explicit Adapter(const std::vector<std::u16string>* names) : names_(names) {}
  int getCount() override { return static_cast<int>(names_->size()); }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    // An item window can come back for another row: its children are made once, and the text is
    // set on each call.
    if (item->GetChildrenCount() == 0) item->CreateChildren(tpl);
    if (SWindow* name = item->FindChildByName(u"name")) name->SetWindowText((*names_)[static_cast<size_t>(position)]);
  }
  using SAdapterBase::notifyDataSetChanged;

 private:
  const std::vector<std::u16string>* names_;
};

SFolderDialog::SFolderDialog() : SHostDialog() {}
SFolderDialog::~SFolderDialog() = default;

std::optional<std::u16string> SFolderDialog::Run(HWND owner, std::u16string_view title, std::u16string start) {
  if (!GetHwnd()) {
    if (!CreateEx(owner, pw::WS_POPUP | pw::WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return std::nullopt;
    pw::SetWindowPos(GetHwnd(), nullptr, 0, 0, 480, 400, pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    GetRoot()->CreateChildren(kLayout);
    list_ = FindChildByName2<SListView>(u"folder_list");
    path_ = FindChildByName(u"folder_path");
    if (!list_ || !path_) return std::nullopt;
    adapter_ = new Adapter(&names_);
    list_->SetAdapter(adapter_);
    adapter_->Release();  // the view holds it
    list_->SubscribeEvent(EVT_LV_SELCHANGED, [this](EventArgs*) {
      ShowPath(ShownPath());
      return true;
    });
  }
  if (SWindow* t = FindChildByName(u"folder_title")) t->SetWindowText(title);
  const SStringW caption(title);
  pw::SetWindowTextW(GetHwnd(), caption.c_str());
  // Without a start folder the dialog opens in HOME, or in the root when HOME is unset or empty.
  if (start.empty()) {
    const char* home = std::getenv("HOME");
    start = home && *home ? pw::Utf8ToUtf16Lossless(home) : u"/";
  }
  Enter(std::move(start));
  if (DoModal(owner) != IDOK) return std::nullopt;
  return ShownPath();
}

std::u16string SFolderDialog::ShownPath() const {
  const int sel = list_ ? list_->GetSel() : -1;
  // The upper bound is tested as well as -1: an index outside names_ means the current folder
  // itself.
  return sel >= 0 && sel < static_cast<int>(names_.size()) ? Join(current_, names_[static_cast<size_t>(sel)])
                                                           : current_;
}

void SFolderDialog::ShowPath(const std::u16string& path) {
  if (path_) path_->SetWindowText(path);
}

void SFolderDialog::Enter(std::u16string folder) {
  current_ = std::move(folder);
  names_ = ListFolders(current_);
  if (list_) {
    // The old row number would point at an unrelated folder in the new names_, so it is cleared
    // before the list is told to reload.
    list_->SetSel(-1);
    adapter_->notifyDataSetChanged();
  }
  ShowPath(current_);
}

bool SFolderDialog::Choose(std::u16string_view name) {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) {
      list_->SetSel(static_cast<int>(i), true);
      return true;
    }
  }
  return false;
}

void SFolderDialog::OpenChosen() {
  if (list_ && list_->GetSel() >= 0) Enter(ShownPath());
}

void SFolderDialog::Up() {
  // Neither "/" nor an empty path has a parent.
  if (current_.size() <= 1) return;
  std::u16string parent = current_;
  while (parent.size() > 1 && parent.back() == u'/') parent.pop_back();
  const size_t slash = parent.find_last_of(u'/');
  // "/home/b" leaves "/home"; for "/home" the only slash is at 0, and cutting there would leave
  // nothing, so the root is named outright.
  Enter(slash == 0 || slash == std::u16string::npos ? u"/" : parent.substr(0, slash));
}

bool SFolderDialog::OnFireEvent(EventArgs* e) {
  if (e->id == EVT_CMD && e->idFrom == kOpenId) {
    OpenChosen();
    return true;
  }
  if (e->id == EVT_CMD && e->idFrom == kUpId) {
    Up();
    return true;
  }
  // OK and Cancel have ids of their own in kLayout and are left to the base class.
  return SHostDialog::OnFireEvent(e);
}

pw::FolderPick KitFolderDesktop::FallbackPickFolder(HWND owner, std::u16string_view title, std::u16string* path,
                                                    pw::FolderPick) {
  SFolderDialog dialog;
  // No start folder is passed, so the dialog begins in the home folder; the reason for the
  // fallback makes no difference, and *path is written only on a choice.
  std::optional<std::u16string> chosen = dialog.Run(owner, title);
  if (!chosen) return pw::FolderPick::kCancelled;
  *path = std::move(*chosen);
  return pw::FolderPick::kChosen;
}

}  // namespace SOUI
