// A kit application for the window-base tests: the program's bundle (mask and tool-tip
// layouts) and the test layouts, the part controls registered, the program's tool-tip factory,
// a set skin theme, the fake clock and an empty parent-window registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/dialogs/ctrl_part.h"
#include "app/ui/dialogs/mgr_tooltip.h"
#include "app/ui/testing/theme_test_app.h"
#include "app/ui/theme/theme_names.h"
#include "kit/layout/layout_units.h"
#include "kit/testing/kit_test.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* ui_dialogs_fixture();

namespace SOUI::testing {

// A part handler that records each call as "<part name> <what>" and marks what it is told to.
class RecordingHandler : public ISCtrlPartHandler {
 public:
  RecordingHandler(SHostWnd* host, SWindow* part, std::vector<std::string>* log)
      : ISCtrlPartHandler(host, part), log_(log) {}
  void OnInitDialog(UINT, WPARAM, LPARAM) override { Note("init", handle_init); }
  void OnCommand(UINT code, UINT id, LPARAM) override {
    Note("command " + std::to_string(id) + "/" + std::to_string(code), handle_command);
  }
  LRESULT OnUserMessage(UINT msg, WPARAM, LPARAM) override {
    Note("user " + std::to_string(msg), handle_user);
    return user_result;
  }
  void OnCopyData(WPARAM, LPARAM) override { Note("copydata", handle_copydata); }
  void OnTimer(UINT_PTR id) override {
    if (handle_timer) {
      Note("timer " + std::to_string(id), true);
    } else {
      log_->push_back(U8(GetPartWindow()->GetName()) + " timer " + std::to_string(id));
      ISCtrlPartHandler::OnTimer(id);
    }
  }

  bool handle_init = false, handle_command = false, handle_user = false, handle_copydata = false;
  bool handle_timer = false;
  LRESULT user_result = 0;

 private:
  void Note(const std::string& what, bool handle) {
    log_->push_back(U8(GetPartWindow()->GetName()) + " " + what);
    SetMsgHandled(handle);
  }
  std::vector<std::string>* log_;
};

class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest() : app(/*with_translator=*/false) {
    app.AddBundle(brevalo_ui_bundle());
    app.AddBundle(ui_dialogs_fixture());
    RegisterPartControls(app.app());
    InstallProgramToolTipFactory();
    __SetThemeNameV2(u"web", u"morvessa");
    SetDefaultUnit(LayoutUnit::px);
  }
  ~DialogsTest() override {
    kit::test::RunUntilIdle();
    SetToolTipFactory({});
    auto& registry = sarnovel::ParentWindowRegistry::Instance();
    while (!registry.hosts().empty()) registry.RemoveWindow(registry.hosts().back());
    registry.main_window = nullptr;
    registry.mode = sarnovel::ParentWindowRegistry::kRecallAbove;
  }

  ThemeTestApp app;
  kit::test::FakeClockScope clock;
};

}  // namespace SOUI::testing
