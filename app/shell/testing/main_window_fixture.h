// The main window over the program's real bundle and layouts, with a real content host over the
// test program folder; questions, the updater and the restart are recorded.
#pragma once
#include "app/foundation/testing/fake_environment.h"
#include "app/shell/main_window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include "app/content/content_host_impl.h"
#include "app/content/testing/test_program_folder.h"
#include "app/foundation/base/file_ini.h"
#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/foundation/desktop/single_exe.h"
#include "app/online/config_root.h"
#include "app/shell/hotplug.h"
#include "app/shell/language_choice.h"
#include "app/shell/main_window_messages.h"
#include "app/shell/tip_question.h"
#include "app/shell/tray_icon.h"
#include "app/ui/dialogs/ctrl_part.h"
#include "app/ui/motions/motion_controls.h"
#include "app/ui/theme/resource_loading.h"
#include "app/ui/theme/theme_names.h"
#include "app/virus/virus_db_downloader.h"
#include "app/virus/virus_db_resource_client.h"
#include "kit/app/application.h"
#include "kit/layout/layout_units.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/text/utf.h"
#include "platform/win/gdi.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/message_queue.h"
#include "platform/win/system_desktop.h"
#include "platform/win/window.h"

const KitResourceBundle* brevalo_ui_bundle();
const KitResourceBundle* shell_main_window_fixture();
const KitResourceBundle* shell_maker_bundle();

namespace sarnovel::shell {

namespace pw = platform;
using SOUI::SWindow;

// Sets (or, with null, unsets) a variable of the test's environment for its lifetime.
class VariableScope {
 public:
  VariableScope(sarnovel::testing::FakeEnvironment& env, const char* name, const char* value)
      : env_(env),
        name_(name),
        old_(env.Present(name) ? env.Variable(name).value_or("") : std::optional<std::string>()) {
    env_.Set(name_, value ? std::optional<std::string>(value) : std::nullopt);
  }
  ~VariableScope() { env_.Set(name_, old_); }
  VariableScope(const VariableScope&) = delete;
  VariableScope& operator=(const VariableScope&) = delete;

 private:
  sarnovel::testing::FakeEnvironment& env_;
  std::string name_;
  std::optional<std::string> old_;
};

// Sets (or, with null, unsets) a variable of the process environment (which children inherit)
// for its lifetime.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Counts the relayout passes (with their wParam) and the start-up's end as they arrive.
class TestMainDlg : public CMainDlg {
 public:
  TestMainDlg(const Environment& env, std::u16string_view layout, MainWindowOptions options)
      : CMainDlg(env, layout, std::move(options)) {}
  std::vector<WPARAM> relayouts;
  int startup_finished = 0;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == WM_SHELL_RELAYOUT) relayouts.push_back(wparam);
    if (msg == WM_STARTUP_FINISHED) ++startup_finished;
    return CMainDlg::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

// A resource service that takes a refresh and never answers: a run starts and stays under way,
// and nothing leaves the machine. `refuse` makes the refresh fail with `error`.
class IdleResourceClient : public virus::VirusDbResourceClient {
 public:
  void Close() override {}
  bool Refresh(IResourceListObserver*, std::u16string& error) override {
    if (!refuse) return true;
    error = refusal;
    return false;
  }
  bool HasResource(const std::u16string&) override { return false; }
  bool FindResource(const std::u16string&, ResourceEntry&) override { return false; }
  bool Download(const std::u16string&, const std::u16string&, IResourceDownloadObserver*, std::u16string&) override {
    return false;
  }
  void CancelCurrent() override {}
  bool refuse = false;
  std::u16string refusal;
};

struct Trace {
  std::string level, event, detail;
};

struct UpdaterCall {
  bool manual, throttle;
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    std::filesystem::copy_file(HOTPLUG_TEST, program_.root() + "/ZtHotPlug.dll");
    // The bottom bar cannot be built without the ad module.
    std::filesystem::copy_file(OSTREL_MODULE, program_.root() + "/ostrel.dll");
    // Start-up's identity migration makes the configuration root before the window exists.
    std::filesystem::create_directories(
        std::filesystem::path(pw::Utf16ToUtf8Lossless(GetConfigIniPath(env_))).parent_path());

    SOUI::__SetThemeNameV2(u"morvessa", u"morvessa");
    SOUI::SComMgr com;
    render_ = com.CreateRender_Skia();
    render_->SetImgDecoderFactory(com.CreateImgDecoder().get());
    app_ = std::make_unique<SOUI::SApplication>(render_.get(), nullptr, u"MainWindowTest");
    SOUI::RegisterPartControls(*app_);
    SOUI::RegisterMotionControls(*app_);
    SOUI::RegisterReportCheckControls(*app_);  // the report pages' checks, as the program has them
    app_->TplRegisterFactory<SOUI::SShellNotifyIcon>();
    program_res_ = Provider(brevalo_ui_bundle());
    fixture_res_ = Provider(shell_main_window_fixture());
    app_->AddResProvider(program_res_.get());
    app_->AddResProvider(fixture_res_.get());
    resources_.Load(nullptr);
  }
  ~MainWindowTest() override {
    window_.reset();
    kit::test::RunUntilIdle();
    ParentWindowRegistry::Instance().main_window = nullptr;
    MainThreadDispatcher::Instance().SetTargetWindow(nullptr);
    resources_.Release();
    app_.reset();
  }

  // The folders of the program folder, plus a runtime folder for the instance lock.
  static pw::FolderInputs FixtureFolders(const content::testing::TestProgramFolder& program) {
    const std::string tree = std::filesystem::path(program.root()).parent_path().string();
    ::mkdir((tree + "/run").c_str(), 0700);
    pw::FolderInputs inputs;
    inputs.program_folder = program.root();
    inputs.home = program.home();
    inputs.xdg_data_home = tree + "/data";
    inputs.xdg_cache_home = tree + "/cache";
    inputs.xdg_config_home = tree + "/config";
    inputs.xdg_runtime_dir = tree + "/run";
    inputs.tmpdir = tree;
    return inputs;
  }

  static SOUI::CAutoRefPtr<SOUI::SResProviderPE> Provider(const KitResourceBundle* bundle) {
    auto provider = SOUI::CAutoRefPtr<SOUI::SResProviderPE>::Adopt(new SOUI::SResProviderPE());
    provider->Init(bundle);
    return provider;
  }

  std::unique_ptr<content::SarnovelContentHostImpl> MakeHost(content::ContentHostOptions options) {
    auto impl = std::make_unique<content::SarnovelContentHostImpl>(env_, std::move(options));
    host_impl_ = impl.get();
    return impl;
  }

  // Questions are recorded and answered from answers_ (2 when none is left), or go to the real
  // dialog under real_tips_; the updater is recorded and answers updater_answer_.
  ShellDialogs Dialogs() {
    ShellDialogs dialogs;
    dialogs.ask_tip = [this](const TipQuestion& q) {
      if (real_tips_) return AskTip(q);
      questions_.push_back(q);
      if (answers_.empty()) return 2;
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    };
    dialogs.start_updater = [this](HWND, const std::u16string&, bool manual, bool throttle) {
      updater_calls_.push_back({manual, throttle});
      return updater_answer_;
    };
    return dialogs;
  }

  // The window's options: the recorded questions, restarts and hand-off hooks, and hosts made
  // with `host_options`.
  MainWindowOptions Options(std::function<content::ContentHostOptions()> host_options = {}) {
    MainWindowOptions options;
    options.dialogs = Dialogs();
    options.restart_steps = restart_;
    options.make_content_host = [this, host_options] {
      return MakeHost(host_options ? host_options() : content::ContentHostOptions{});
    };
    options.make_downloader = downloader_factory_;
    options.handoff_taken = [this] {
      if (handoff_taken_) handoff_taken_();
    };
    options.handoff_wait = [this] {
      if (handoff_wait_) handoff_wait_();
    };
    return options;
  }

  // Creates the window as the program does and answers WM_INITDIALOG's result.
  LRESULT Open(std::u16string_view layout = u"LAYOUT:XML_MAINWND") {
    window_ = std::make_unique<TestMainDlg>(env_, layout, Options());
    EXPECT_NE(window_->Create(), nullptr);
    MainThreadDispatcher::Instance().SetTargetWindow(window_->GetHwnd());
    const LRESULT result = pw::SendMessageW(hwnd(), pw::WM_INITDIALOG, 0, 0);
    kit::test::RunUntilIdle();
    return result;
  }
  HWND hwnd() const { return window_->GetHwnd(); }
  LRESULT Send(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) { return pw::SendMessageW(hwnd(), msg, wparam, lparam); }
  SWindow* Find(std::u16string_view name) const { return window_->FindChildByName(name); }
  SOUI::SIZE Client() const {
    RECT rc{};
    pw::GetClientRect(hwnd(), &rc);
    return {rc.right - rc.left, rc.bottom - rc.top};
  }

  std::vector<Trace> Traces() const {
    std::ifstream in(program_.root() + "/virusdb-download.log");
    std::vector<Trace> out;
    static const std::regex kLine(R"re(level=(\w+) pid=\d+ tid=\d+ event="([^"]*)"(?: detail="([^"]*)")?)re");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, kLine)) out.push_back({m[1], m[2], m[3]});
    }
    return out;
  }
  std::vector<std::string> Events(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const Trace& t : Traces()) {
      if (t.event.rfind(prefix, 0) == 0)
        out.push_back(t.level + " " + t.event + (t.detail.empty() ? std::string() : " " + t.detail));
    }
    return out;
  }
  // Whether a line of the diagnostic log holds `part`.
  bool Logged(const std::string& part) const {
    std::ifstream in(program_.root() + "/virusdb-download.log");
    for (std::string line; std::getline(in, line);) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::string HotPlugCalls() const {
    HotPlugModule* slot = HotPlugModuleSlot();
    if (slot == nullptr || slot->module == nullptr) return "<not loaded>";
    auto hook = reinterpret_cast<const char* (*)()>(dlsym(slot->module, "hotPlugStandInCalls"));
    return hook ? hook() : "<no hook>";
  }
  std::u16string StoredLanguage() const {
    CFileIni ini;
    ini.SetFile(GetConfigIniPath(env_));
    ini.SetSection(u"LangConfig");
    return ini.GetString(u"UserSelectLang", u"<none>");
  }

  content::testing::TestProgramFolder program_;
  pw::testing::ScopedFolders folders_{FixtureFolders(program_)};
  pw::HeadlessDesktop desktop_;
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render_;
  std::unique_ptr<SOUI::SApplication> app_;
  SOUI::CAutoRefPtr<SOUI::SResProviderPE> program_res_, fixture_res_;
  SOUI::SSouiResourceManager resources_;
  // The window's environment: the clock runs, the variables are the test's own.
  sarnovel::testing::FakeEnvironment env_{sarnovel::testing::FakeEnvironment::ClockMode::kSteady};
  std::unique_ptr<TestMainDlg> window_;
  // The content host the window made last (no analytics tracker); the window owns it.
  content::SarnovelContentHostImpl* host_impl_ = nullptr;
  // Refusals of the downloader's refresh, as the next downloader's client shows them.
  std::optional<std::u16string> refresh_refusal_;
  std::function<std::unique_ptr<virus::VirusDbDownloader>()> downloader_factory_ = [this] {
    auto client = std::make_unique<IdleResourceClient>();
    client->refuse = refresh_refusal_.has_value();
    client->refusal = refresh_refusal_.value_or(u"");
    return std::make_unique<virus::VirusDbDownloader>(std::move(client), env_);
  };
  // What the window's hand-off hooks run (MainWindowOptions::handoff_taken, handoff_wait).
  std::function<void()> handoff_taken_;
  std::function<void()> handoff_wait_;
  bool real_tips_ = false;
  std::deque<int> answers_;
  std::vector<TipQuestion> questions_;
  std::vector<UpdaterCall> updater_calls_;
  bool updater_answer_ = false;
  struct RestartRecord {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int exit_code = -1;
  };
  std::vector<RestartRecord> restarts_;
  int spawn_error_ = 0;
  RestartSteps restart_{[this](const std::string& program, const std::vector<std::string>& args) {
                          RestartRecord record{program, args, {}, -1};
                          for (char** e = environ; *e != nullptr; ++e) record.environment.emplace_back(*e);
                          restarts_.push_back(record);
                          return spawn_error_;
                        },
                        [this](int code) { restarts_.back().exit_code = code; }};
};

}  // namespace sarnovel::shell
