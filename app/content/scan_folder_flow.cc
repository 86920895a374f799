/*
 * Holds a separate folder list per page and copies one of them into numbered row widgets on
 * request. Queries, edits and drawing all reach a list through ListOf, which first runs Build, so
 * whichever call comes first fills all the lists. Adding, removing and clearing change only the
 * list; the widgets follow when the caller next calls ShowRows. A page without a list gets a null
 * pointer from ListOf, and the other methods turn that into an empty, false or do-nothing result.
 */
#include "app/content/scan_folder_flow.h"

#include <sys/stat.h>

#include <utility>

#include "app/content/scan_request.h"
#include "app/foundation/base/file_queries.h"
#include "app/foundation/system/special_folder.h"
#include "app/sessions/scan_folders.h"
#include "kit/window/swindow.h"
#include "platform/text/visible_form.h"

namespace sarnovel::content {
namespace {

constexpr int kRowCount = 6;

// A folder, or a link to one (a Downloads folder linked to another disk is still the user's).
bool IsFolderToScan(const std::u16string& path) {
  // stat follows links, so the type test sees the link's target; a dangling link fails here and is
  // left out.
  struct stat st;
  return !path.empty() && ::stat(ToFileSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Downloads, Documents, Music, Pictures, Videos, Desktop, those that exist; an unknown folder is
// the user home joined with the English name, or the bare name without a home. A fresh home
// often lacks most of them, and listing missing ones would fill the six rows with folders that
// cannot be scanned.
std::vector<std::u16string> GetDefaultScanFolders(const ProbeHooks& hooks) {
  struct Known {
    int id;  // -1: the download folder, which has no shell folder id
    const char16_t* name;
  };
  // Table order becomes row order, with missing folders skipped: if only Music and Desktop exist,
  // they take rows 1 and 2.
  static constexpr Known kKnown[] = {{-1, u"Downloads"},         {CSIDL_PERSONAL, u"Documents"},
                                     {CSIDL_MYMUSIC, u"Music"},  {CSIDL_MYPICTURES, u"Pictures"},
                                     {CSIDL_MYVIDEO, u"Videos"}, {CSIDL_DESKTOPDIRECTORY, u"Desktop"}};
  std::vector<std::u16string> folders;
  for (const Known& known : kKnown) {
    std::u16string path =
        known.id < 0 ? CSysSpecialFolder::GetDownloadsPath() : CSysSpecialFolder::GetFolderPath(known.id);
    if (path.empty()) {
      const std::u16string home = GetUserHomeDirectory(hooks);
      // The slash is added only when needed: "/home/u" gives "/home/u/Music", while "/" gives
      // "/Music".
      path = home.empty() ? std::u16string(known.name)
                          : (home.back() == u'/' ? home : home + u"/") + std::u16string(known.name);
    }
    if (IsFolderToScan(path)) folders.push_back(std::move(path));
  }
  return folders;
}

// Adds a single digit, so row must stay within 0 to 9; row 3 gives "start_root_row_3".
std::u16string RowName(std::u16string_view prefix, int row) { return std::u16string(prefix) + char16_t(u'0' + row); }

}  // namespace

// Only a reference to hooks is kept, so it must outlive this object.
ScanFolderFlow::ScanFolderFlow(const ProbeHooks& hooks, std::function<SOUI::SWindow*()> rows_parent)
    : hooks_(hooks), rows_parent_(std::move(rows_parent)) {}

void ScanFolderFlow::Build() {
  if (built_) return;
  const std::vector<std::u16string> defaults = GetDefaultScanFolders(hooks_);
  for (std::vector<std::u16string>& list : lists_) {
    std::vector<std::u16string> built;
    for (const std::u16string& folder : defaults) sessions::AddScanFolder(built, folder);
    list = std::move(built);
  }
  // A scan root replaces the defaults in every list, and is not put through IsFolderToScan.
  if (const std::optional<std::u16string> root = hooks_.ScanRoot()) {
    for (std::vector<std::u16string>& list : lists_) {
      sessions::ClearScanFolders(list);
      sessions::AddScanFolder(list, *root);
    }
  }
  built_ = true;
}

std::vector<std::u16string>* ScanFolderFlow::ListOf(UiPage page) {
  Build();
  switch (page) {
    case UiPage::Large:
    case UiPage::Duplicate:
    case UiPage::Virus:
      // The page's enum value less one is the index, so these three pages must keep the values 1
      // to 3.
      return &lists_[size_t(page) - 1];
    case UiPage::Junk:
      break;
  }
  return nullptr;
}

const std::vector<std::u16string>& ScanFolderFlow::Folders(UiPage page) {
  // Static, so the returned reference stays valid after the call.
  static const std::vector<std::u16string> kNone;
  const std::vector<std::u16string>* list = ListOf(page);
  return list ? *list : kNone;
}

bool ScanFolderFlow::Full(UiPage page) {
  const std::vector<std::u16string>* list = ListOf(page);
  // A page without a list is never full, yet Add still refuses it.
  return list && list->size() >= sessions::kMaxScanFolders;
}

bool ScanFolderFlow::Add(UiPage page, const std::u16string& path) {
  std::vector<std::u16string>* list = ListOf(page);
  return list && sessions::AddScanFolder(*list, path);
}

void ScanFolderFlow::Remove(UiPage page, int row) {
  std::vector<std::u16string>* list = ListOf(page);
  // Rows count from 1; row 0 is stopped before the unsigned cast would wrap it to a huge index.
  if (list && row >= 1) sessions::RemoveScanFolder(*list, uint64_t(row - 1));
}

void ScanFolderFlow::Clear(UiPage page) {
  if (std::vector<std::u16string>* list = ListOf(page)) sessions::ClearScanFolders(*list);
}

void ScanFolderFlow::ShowRows(UiPage page) {
  const std::vector<std::u16string>* list = ListOf(page);
  SOUI::SWindow* parent = rows_parent_ ? rows_parent_() : nullptr;
  if (!list || !parent) return;
  const int n = int(list->size());
  // Visits every row, not just the filled ones, so rows left over from a longer list are hidden,
  // emptied and disabled.
  for (int i = 1; i <= kRowCount; ++i) {
    if (SOUI::SWindow* row = parent->FindChildByName(RowName(u"start_root_row_", i))) row->SetVisible(i <= n, false);
    if (SOUI::SWindow* label = parent->FindChildByName(RowName(u"start_root_", i))) {
      label->SetWindowText(i <= n ? platform::VisibleForm((*list)[size_t(i - 1)]) : std::u16string());
    }
    if (SOUI::SWindow* remove = parent->FindChildByName(RowName(u"start_remove_", i))) {
      remove->EnableWindow(i <= n, false);
    }
  }
  parent->Invalidate();
}

}  // namespace sarnovel::content
