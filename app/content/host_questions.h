// What the content host asks of the window that holds it, installed by the main window; each is
// called on the UI thread. One left empty has its stated default.
#pragma once

#include <functional>
#include <string>

#include "app/content/page_state.h"
#include "platform/win/win_types.h"

namespace sarnovel::content {

struct HostQuestions {
  // None installed: the switch is refused.
  std::function<bool(UiPage from, UiPage to)> confirm_module_switch;
  // None installed: the stop goes ahead.
  std::function<bool(UiPage)> confirm_stop_scan;
  // None installed: a virus row's delete does nothing.
  std::function<bool(const std::u16string& files)> confirm_permanent_delete;
  // None installed: a message box says it.
  std::function<void()> show_folder_limit_notice;
  // One line per listed folder a scan refused ("<reason>: <folder>", translated); none
  // installed: a message box says it.
  std::function<void(const std::u16string& refused)> show_refused_folders_notice;
  // A notice in the host's own words, translated (why the folder picker gave no folder, what a
  // failed scan may need); none installed: a message box says it.
  std::function<void(const std::u16string& text)> show_notice;
};

// `text` through questions.show_notice, else in a message box over `owner` with `icon`.
void ShowNotice(const HostQuestions& questions, platform::HWND owner, const std::u16string& text, platform::UINT icon);

}  // namespace sarnovel::content
