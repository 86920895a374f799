// The scan-folder rows of the large-file, duplicate and virus Start pages: three folder lists
// built once from the user's known folders (or, in a probed run, "SARNOVEL_SCAN_ROOT" alone),
// shown in six rows and edited by the add, remove and clear buttons. They live as long as the
// host and are never written to disk. UI thread only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/content/page_state.h"
#include "app/content/probe_hooks.h"

namespace SOUI {
class SWindow;
}

namespace sarnovel::content {

class ScanFolderFlow {
 public:
  // `hooks`: the folder overrides; `rows_parent`: the widget the rows are found under now
  // ("content_host"; null when there is none).
  ScanFolderFlow(const ProbeHooks& hooks, std::function<SOUI::SWindow*()> rows_parent);

  // The page's list (built on first use); empty for the junk page.
  const std::vector<std::u16string>& Folders(UiPage page);
  // The page's list to change; null for the junk page.
  std::vector<std::u16string>* ListOf(UiPage page);
  // Room for one more folder on the page.
  bool Full(UiPage page);
  // Appends `path` to the page's list; false when it is listed already (or the page has none).
  bool Add(UiPage page, const std::u16string& path);
  // Row 1..6 of the page's list.
  void Remove(UiPage page, int row);
  void Clear(UiPage page);
  // Shows the page's list in its six rows.
  void ShowRows(UiPage page);

 private:
  void Build();

  const ProbeHooks& hooks_;
  const std::function<SOUI::SWindow*()> rows_parent_;
  std::array<std::vector<std::u16string>, 3> lists_;
  bool built_ = false;
};

}  // namespace sarnovel::content
