// Test support: the content host in a headless kit host over a fixture of the main window's
// layout (navigation rows, titles, "content_host", the report footer, "status_message"), in a
// temporary program folder, over a fake environment whose variables the tests set (its clock is
// the real one). The window's message map hands WM_CONTENT_UI_TASKS to the host.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/content/content_host.h"
#include "app/content/content_host_impl.h"
#include "app/content/testing/test_program_folder.h"
#include "app/foundation/testing/fake_environment.h"
#include "app/ui/theme/language_packages.h"
#include "kit/app/application.h"
#include "kit/host/shostwnd.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "kit/window/swindow.h"
#include "platform/win/window.h"

const KitResourceBundle* content_host_fixture();
const KitResourceBundle* brevalo_ui_bundle();

namespace sarnovel::content::testing {

// A widget that keeps the last value of every attribute set on it, so a test can read back
// what the host set (skins and colours resolve to nothing in the fixture).
class AttrWindow : public SOUI::SWindow {
  SOUI_CLASS_NAME_EX(AttrWindow, SOUI::SWindow, u"attrwindow", SOUI::Window)
 public:
  SOUI::HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override {
    attrs_.emplace_back(name, value);
    return SOUI::SWindow::SetAttribute(name, value, loading);
  }
  std::u16string Last(std::u16string_view name) const {
    for (auto it = attrs_.rbegin(); it != attrs_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    return {};
  }

 private:
  std::vector<std::pair<std::u16string, std::u16string>> attrs_;
};

class TestMainWindow : public SOUI::SHostWnd {
 public:
  explicit TestMainWindow(std::unique_ptr<SarnovelContentHost>* host)
      : SOUI::SHostWnd(u"LAYOUT:host_main"), host_(host) {}
  int ui_task_messages = 0;

 protected:
  bool ProcessWindowMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override {
    if (msg == WM_CONTENT_UI_TASKS) {
      ++ui_task_messages;
      if (*host_) (*host_)->DrainUiTasks();
      result = 0;
      return true;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }

 private:
  std::unique_ptr<SarnovelContentHost>* host_;
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    SOUI::SComMgr com;
    render_ = com.CreateRender_Skia();
    app_ = std::make_unique<SOUI::SApplication>(render_.get(), nullptr, u"ContentHostTest");
    app_->TplRegisterFactory<AttrWindow>();
    provider_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    provider_->Init(content_host_fixture());
    app_->AddResProvider(provider_.get());
    ResetHost();  // no tracker: no analytics traffic from tests
  }
  // A new host made with `options_`.
  void ResetHost() {
    host_.reset();
    auto impl = std::make_unique<SarnovelContentHostImpl>(env_, options_);
    impl_ = impl.get();
    host_ = std::make_unique<SarnovelContentHost>(std::move(impl));
  }
  ~HostTest() override {
    host_.reset();
    window_.reset();
    kit::test::RunUntilIdle();
  }

  // The main window, shown at `width` x 620; the host is attached to it.
  bool MakeWindow(int width = 1000) {
    window_ = std::make_unique<TestMainWindow>(&host_);
    if (!window_->Create(nullptr, 0, 0, width, 620)) return false;
    platform::ShowWindow(window_->GetHwnd(), platform::SW_SHOW);
    kit::test::RunUntilIdle();
    window_->UpdateNow();
    return true;
  }
  // The program's resources behind the fixture and their English packages in the translator.
  bool UseEnglish() {
    app_->SetTranslator(SOUI::SComMgr().CreateTranslator().get());
    program_res_ = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    program_res_->Init(brevalo_ui_bundle());
    app_->AddResProvider(program_res_.get(), nullptr);
    return SOUI::LoadLanguagePackage(u"en", u"LANG", u"en", u"LANGGLOBAL");
  }
  bool AttachAndEnablePages() {
    return MakeWindow() && host_->Attach(window_.get(), window_->GetRoot()) && host_->EnableModulePages();
  }
  SarnovelContentHostImpl& impl() { return *impl_; }
  bool Enable() { return AttachAndEnablePages() && host_->EnableSessions(); }
  UiPageState StateOf(UiPage page) { return impl().page_state().states[size_t(page)]; }
  // Until `page` is in one of `states` with no report being built.
  bool WaitFor(UiPage page, std::initializer_list<UiPageState> states, int ms = 60000) {
    return kit::test::RunUntil(
        [&] {
          const UiPageState s = StateOf(page);
          return std::find(states.begin(), states.end(), s) != states.end() && !impl().report_builder().building();
        },
        ms);
  }
  SOUI::SWindow* Find(std::u16string_view name) { return window_->GetRoot()->FindChildByName(name); }
  // The name of the page now inside content_host ("" when none).
  std::u16string PageName() {
    SOUI::SWindow* content_host = Find(u"content_host");
    if (!content_host || content_host->GetChildrenCount() == 0) return {};
    return content_host->GetChildren().front()->GetName();
  }

  TestProgramFolder program_;
  sarnovel::testing::FakeEnvironment env_{sarnovel::testing::FakeEnvironment::ClockMode::kSteady};
  ContentHostOptions options_;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render_;
  std::unique_ptr<SOUI::SApplication> app_;
  SOUI::CAutoRefPtr<SOUI::SResProviderPE> provider_;
  SOUI::CAutoRefPtr<SOUI::SResProviderPE> program_res_;
  std::unique_ptr<SarnovelContentHost> host_;
  SarnovelContentHostImpl* impl_ = nullptr;
  std::unique_ptr<TestMainWindow> window_;
};

}  // namespace sarnovel::content::testing
