// kit_demo [--rows N] [--scale N] [--open URL] [--copy TEXT] [--pick-folder] [--message-box TEXT]
//          [--tray] [--dialog] [--confirm-close] [--tool-window] [--idle-report SECONDS] [--snapshot FILE]
// A main-window-shaped window of the kit on the display (X11 when $DISPLAY opens): a caption
// with its menu, minimise, maximise and close, four navigation buttons with markers, and a card
// with a combo box and a list of rows made on demand. It prints what it does, one line each,
// so a script can drive it: "rect NAME l t r b" (screen) for the named widgets once shown,
// "ready", then "nav NAME", "combo TEXT", "menu ID", "tray ID", "rows FIRST LAST" as the
// shown rows change, "size W H restored|maximized|minimized" for each WM_SIZE with the caption
// button then shown ("caption btn_max" or "caption btn_restore"), "active" and "inactive" as
// activation comes and goes, and with --dialog "dialog opening" and "dialog CODE" for a modal
// dialog owned by the window. With --confirm-close the close button asks first, from its own
// click, in a modal question ("question opening", "rect question_ok|question_no l t r b",
// "question CODE": 1 closes, 2 stays); --raise-during-question brings the main window to the front
// 300 ms into each question, as a second start does ("raised"). --tool-window shows a second activatable window owned
// by the main one together with it ("rect tool l t r b"; "tool active", "tool inactive"). Ctrl+W or closing the window
// ends it with exit code 3; --snapshot draws the first paint headless into FILE and exits 0; bad usage exits 2.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/app/application.h"
#include "kit/control/icon_handle.h"
#include "kit/core/kit_string.h"
#include "kit/host/shostdialog.h"
#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/smenuex.h"
#include "kit/res/res_provider.h"
#include "kit/testing/kit_test.h"
#include "kit/view/adapter.h"
#include "kit/view/scombobox.h"
#include "kit/view/slistview.h"
#include "kit/x11/display_backend.h"
#include "kit/x11/x11_backend.h"
#include "kit/x11/x11_desktop.h"
#include "platform/sys/message_box.h"
#include "platform/win/clipboard.h"
#include "platform/win/desktop_services.h"
#include "platform/win/input_state.h"
#include "platform/win/message_loop.h"
#include "platform/win/message_queue.h"
#include "platform/win/notify_icon.h"
#include "platform/win/registered_message.h"
#include "platform/win/shell.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

const KitResourceBundle* kit_demo_bundle();

namespace {

namespace pw = sarnovel::platform;
using namespace SOUI;

constexpr int kExitClosed = 3;
constexpr UINT kTrayMessage = 0x472;
constexpr UINT kTrayId = 1;
constexpr UINT_PTR kIdleTimer = 0x1D1E;
constexpr UINT_PTR kIdleStartTimer = 0x1D1F;
constexpr UINT_PTR kRaiseTimer = 0x1D20;
constexpr UINT kDialogMessage = pw::WM_APP + 0x1D;
constexpr UINT kSettleMs = 1000;  // the window's first events (map, expose, focus) come in first

const char16_t* const kNamed[] = {u"caption",     u"btn_menu",           u"btn_min",  u"btn_max",
                                  u"btn_restore", u"btn_close",          u"nav_junk", u"nav_junk_marker",
                                  u"nav_large",   u"nav_large_marker",   u"nav_dup",  u"nav_dup_marker",
                                  u"nav_privacy", u"nav_privacy_marker", u"card",     u"combo",
                                  u"list"};
const char16_t* const kNav[] = {u"nav_junk", u"nav_large", u"nav_dup", u"nav_privacy"};

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Options {
  int rows = 100;
  int scale = 0;  // 0: the display's
  std::string open, copy, message_box, snapshot;
  bool pick_folder = false, tray = false, dialog = false, confirm_close = false, raise_during_question = false,
       tool_window = false;
  int idle_report = 0;
};

// Rows made when the list shows them.
class RowAdapter : public SAdapterBase {
 public:
  explicit RowAdapter(int count) : count_(count) {}
  int getCount() override { return count_; }
  void getView(int position, SWindow* item, pugi::xml_node tpl) override {
    if (item->GetChildrenCount() == 0) item->CreateChildren(tpl);
    if (SWindow* text = item->FindChildByName(u"row_text")) text->SetWindowText(U16("row " + std::to_string(position)));
  }

 private:
  int count_;
};

// A small activatable window owned by the main one, as a tool window of the program is.
class ToolWindow : public SHostWnd {
 public:
  ToolWindow() : SHostWnd(u"") {}
  bool Make(HWND owner, int x, int y) {
    if (!CreateEx(owner, pw::WS_POPUP, pw::WS_EX_TOOLWINDOW, x, y, 180, 160)) return false;
    GetRoot()->CreateChildren(u"<children><window pos=\"0,0,-0,-0\" colorBkgnd=\"#6A1B9A\"/></children>");
    pw::SetWindowTextW(GetHwnd(), u"Brevalo kit demo tool");
    return true;
  }
  void Show() {
    pw::ShowWindow(GetHwnd(), pw::SW_SHOW);
    RECT r{};
    pw::GetWindowRect(GetHwnd(), &r);
    Say("rect tool " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
        std::to_string(r.bottom));
  }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (msg == pw::WM_ACTIVATE) {
      Say(pw::LOWORD(static_cast<uintptr_t>(wparam)) == pw::WA_INACTIVE ? "tool inactive" : "tool active");
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
  }
};

// A modal question that names where its buttons are once it is shown.
class QuestionDialog : public SHostDialog {
 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    const bool taken = SHostDialog::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    if (msg == pw::WM_SHOWWINDOW && wparam) {
      UpdateNow();  // laid out: the buttons have their places
      for (const char16_t* name : {u"question_ok", u"question_no"}) {
        SWindow* w = GetRoot()->FindChildByName(name);
        if (!w) continue;
        RECT r = w->GetWindowRect();
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        pw::ClientToScreen(hwnd, &tl);
        pw::ClientToScreen(hwnd, &br);
        Say("rect " + U8(name) + " " + std::to_string(tl.x) + " " + std::to_string(tl.y) + " " + std::to_string(br.x) +
            " " + std::to_string(br.y));
      }
    }
    return taken;
  }
};

class DemoWindow : public SHostWnd, public pw::MessageFilter {
 public:
  explicit DemoWindow(const Options& options) : SHostWnd(u"LAYOUT:demo_main"), options_(options) {}

  bool PreTranslateMessage(MSG* msg) override {
    if (counting_ && !(msg->message == pw::WM_TIMER && msg->wParam == kIdleTimer)) ++wakes_;
    ReportRows();
    return false;
  }

  void Start() {
    auto* list = FindChildByName2<SListView>(u"list");
    if (list) {
      auto* adapter = new RowAdapter(options_.rows);
      list->SetAdapter(adapter);
      adapter->Release();
    }
    SetEventHook([this](EventArgs* e) { return OnEvent(e); });
  }

  void PrintRects() {
    for (const char16_t* name : kNamed) {
      SWindow* w = GetRoot()->FindChildByName(name);
      if (!w) continue;
      RECT r = w->GetWindowRect();
      POINT tl{r.left, r.top}, br{r.right, r.bottom};
      pw::ClientToScreen(GetHwnd(), &tl);
      pw::ClientToScreen(GetHwnd(), &br);
      Say("rect " + U8(name) + " " + std::to_string(tl.x) + " " + std::to_string(tl.y) + " " + std::to_string(br.x) +
          " " + std::to_string(br.y));
    }
  }

  // Counts every message and display wake from a moment after the first paint for the
  // seconds asked, then prints the count ("idle wakes N"); our own two timers are not counted.
  void StartIdleCount() {
    if (options_.idle_report > 0) pw::SetTimer(GetHwnd(), kIdleStartTimer, kSettleMs, nullptr);
  }

  void AddTray() {
    pw::NOTIFYICONDATAW data;
    data.cbSize = sizeof data;
    data.hWnd = GetHwnd();
    data.uID = kTrayId;
    data.uFlags = pw::NIF_MESSAGE | pw::NIF_TIP | pw::NIF_ICON;
    data.uCallbackMessage = kTrayMessage;
    pw::SetNotifyIconTip(&data, u"Brevalo kit demo");
    if (!tray_icon_) tray_icon_ = LoadIconHandle(u"ICON_LOGO:16");
    data.hIcon = tray_icon_;
    Say(pw::Shell_NotifyIconW(pw::NIM_ADD, &data) ? "tray added" : "tray add failed");
  }

  void RunServices() {
    if (!options_.copy.empty()) {
      const std::u16string text = U16(options_.copy);
      bool ok = false;
      if (pw::OpenClipboard(GetHwnd())) {
        pw::EmptyClipboard();
        const size_t bytes = (text.size() + 1) * sizeof(char16_t);
        pw::HGLOBAL block = pw::GlobalAlloc(pw::GMEM_MOVEABLE, bytes);
        if (block) {
          std::memcpy(pw::GlobalLock(block), text.c_str(), bytes);
          pw::GlobalUnlock(block);
          ok = pw::SetClipboardData(pw::CF_UNICODETEXT, block) != nullptr;
          if (!ok) pw::GlobalFree(block);
        }
        pw::CloseClipboard();
      }
      Say(ok ? "copied" : "copy failed");
    }
    if (!options_.open.empty()) {
      const std::u16string address = U16(options_.open);
      auto started =
          reinterpret_cast<intptr_t>(pw::ShellExecuteW(GetHwnd(), u"open", address.c_str(), nullptr, nullptr, 1));
      Say(started > 32 ? "open started" : "open refused " + std::to_string(started));
    }
    if (!options_.message_box.empty()) {
      const std::u16string text = U16(options_.message_box);
      Say("message box " + std::to_string(pw::MessageBoxW(GetHwnd(), text.c_str(), u"Brevalo", 0)));
    }
    if (options_.pick_folder) {
      std::u16string path;
      auto answer = pw::CurrentDesktopServices().PickFolder(GetHwnd(), u"Pick a folder", &path);
      Say(answer == pw::FolderPick::kChosen ? "folder " + U8(path) : std::string("folder cancelled"));
    }
    if (options_.tray) AddTray();
    if (options_.dialog) pw::PostMessageW(GetHwnd(), kDialogMessage, 0, 0);
  }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    switch (msg) {
      case pw::WM_KEYDOWN:
        if (wparam == 'W' && pw::GetKeyState(pw::VK_CONTROL) < 0) {
          pw::PostQuitMessage(kExitClosed);
          return true;
        }
        break;
      case pw::WM_CLOSE:
        pw::PostQuitMessage(kExitClosed);
        return true;
      case pw::WM_ACTIVATE:
        Say(pw::LOWORD(static_cast<uintptr_t>(wparam)) == pw::WA_INACTIVE ? "inactive" : "active");
        break;
      case pw::WM_TIMER:
        if (wparam == kIdleStartTimer) {
          pw::KillTimer(hwnd, kIdleStartTimer);
          counting_ = true;
          wakes_ = 0;
          x11_wakes_ = GetX11Backend() ? GetX11Backend()->Wakes() : 0;
          pw::SetTimer(hwnd, kIdleTimer, static_cast<UINT>(options_.idle_report * 1000), nullptr);
          return true;
        }
        if (wparam == kRaiseTimer) {
          pw::KillTimer(hwnd, kRaiseTimer);
          pw::SetForegroundWindow(hwnd);
          Say("raised");
          return true;
        }
        if (wparam == kIdleTimer) {
          pw::KillTimer(hwnd, kIdleTimer);
          counting_ = false;
          const long x11 = GetX11Backend() ? GetX11Backend()->Wakes() - x11_wakes_ : 0;
          Say("idle wakes " + std::to_string(wakes_ + x11));
          return true;
        }
        break;
      default:
        if (msg == kDialogMessage) {
          RunDialog();
          return true;
        }
        if (msg == kTrayMessage) {
          OnTray(static_cast<UINT>(lparam));
          return true;
        }
        if (msg == pw::RegisterWindowMessageW(u"TaskbarCreated") && options_.tray) {
          AddTray();
          return true;
        }
        break;
    }
    const bool taken = SHostWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
    if (msg == pw::WM_SIZE) {
      const char* kind = wparam == pw::SIZE_MAXIMIZED   ? "maximized"
                         : wparam == pw::SIZE_MINIMIZED ? "minimized"
                                                        : "restored";
      Say("size " + std::to_string(pw::LOWORD(static_cast<uintptr_t>(lparam))) + " " +
          std::to_string(pw::HIWORD(static_cast<uintptr_t>(lparam))) + " " + kind);
      if (wparam != pw::SIZE_MINIMIZED) ShowMaxRestore();
    }
    return taken;
  }

 private:
  void ShowMaxRestore() {
    const bool zoomed = pw::IsZoomed(GetHwnd());
    if (SWindow* w = GetRoot()->FindChildByName(u"btn_max")) w->SetVisible(!zoomed, true);
    if (SWindow* w = GetRoot()->FindChildByName(u"btn_restore")) w->SetVisible(zoomed, true);
    for (const char16_t* name : {u"btn_max", u"btn_restore"}) {
      SWindow* w = GetRoot()->FindChildByName(name);
      if (w && w->IsVisible(true)) Say("caption " + U8(name));
    }
  }

  // A modal dialog owned by the window: a panel with an OK button (id 1) at its bottom right.
  void RunDialog() {
    SHostDialog dialog;
    if (!dialog.Create(GetHwnd(), 0, 0, 360, 160)) return;
    // The children of the one element given.
    dialog.GetRoot()->CreateChildren(
        u"<children><window name=\"dialog_panel\" pos=\"0,0,-0,-0\" colorBkgnd=\"#2E7D32\"/>"
        u"<button id=\"1\" name=\"dialog_ok\" pos=\"-100,-44,@80,@30\" skin=\"caption_btn\" text=\"OK\" "
        u"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\"/></children>");
    pw::SetWindowTextW(dialog.GetHwnd(), u"Brevalo kit demo dialog");
    Say("dialog opening");
    Say("dialog " + std::to_string(dialog.DoModal(GetHwnd())));
  }

  // Asked inside the close button's click, as a program asks before it closes.
  void AskToClose() {
    QuestionDialog question;
    if (!question.Create(GetHwnd(), 0, 0, 320, 140)) return;
    question.GetRoot()->CreateChildren(
        u"<children><window pos=\"0,0,-0,-0\" colorBkgnd=\"#37474F\"/>"
        u"<button id=\"1\" name=\"question_ok\" pos=\"-190,-44,@80,@30\" skin=\"caption_btn\" text=\"Close\" "
        u"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\"/>"
        u"<button id=\"2\" name=\"question_no\" pos=\"-100,-44,@80,@30\" skin=\"caption_btn\" text=\"Stay\" "
        u"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\"/></children>");
    pw::SetWindowTextW(question.GetHwnd(), u"Brevalo kit demo question");
    Say("question opening");
    // Brought up meanwhile, as a second start of a program brings up its window.
    if (options_.raise_during_question) pw::SetTimer(GetHwnd(), kRaiseTimer, 300, nullptr);
    const int code = question.DoModal(GetHwnd());
    Say("question " + std::to_string(code));
    if (code == IDOK) pw::PostQuitMessage(kExitClosed);
  }

  void ReportRows() {
    auto* list = FindChildByName2<SListView>(u"list");
    if (!list) return;
    const RowRange shown = list->GetShownRows();
    if (shown.first == shown_.first && shown.last == shown_.last) return;
    shown_ = shown;
    Say("rows " + std::to_string(shown.first) + " " + std::to_string(shown.last));
  }

  bool OnEvent(EventArgs* e) {
    if (e->id == EVT_CB_SELCHANGE) {
      if (auto* combo = FindChildByName2<SComboBox>(u"combo")) Say("combo " + U8(combo->GetLBText(combo->GetCurSel())));
      return false;
    }
    if (e->id != EVT_CMD) return false;
    const std::u16string& name = e->nameFrom;
    for (const char16_t* nav : kNav) {
      if (name != nav) continue;
      for (const char16_t* other : kNav) {
        if (SWindow* marker = GetRoot()->FindChildByName(std::u16string(other) + u"_marker"))
          marker->SetVisible(name == other, true);
      }
      Say("nav " + U8(name));
      return true;
    }
    const HWND hwnd = GetHwnd();
    if (name == u"btn_min")
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_MINIMIZE, 0);
    else if (name == u"btn_max")
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_MAXIMIZE, 0);
    else if (name == u"btn_restore")
      pw::SendMessageW(hwnd, pw::WM_SYSCOMMAND, pw::SC_RESTORE, 0);
    else if (name == u"btn_close" && options_.confirm_close)
      AskToClose();
    else if (name == u"btn_close")
      pw::PostMessageW(hwnd, pw::WM_CLOSE, 0, 0);
    else if (name == u"btn_menu") {
      SMenuEx menu;
      if (!menu.LoadMenu(u"SMENUEX:menu_caption")) return true;
      SWindow* button = GetRoot()->FindChildByName(u"btn_menu");
      POINT pt{button->GetWindowRect().left, button->GetWindowRect().bottom};
      pw::ClientToScreen(hwnd, &pt);
      Say("menu " + std::to_string(menu.TrackPopupMenu(TPM_RETURNCMD, pt.x, pt.y, hwnd, GetScale())));
    } else {
      return false;
    }
    return true;
  }

  void OnTray(UINT mouse) {
    if (mouse == pw::WM_LBUTTONDBLCLK) {
      pw::ShowWindow(GetHwnd(), pw::SW_RESTORE);
      pw::SetForegroundWindow(GetHwnd());
      return;
    }
    if (mouse != pw::WM_RBUTTONUP) return;
    SMenuEx menu;
    if (!menu.LoadMenu(u"SMENUEX:menu_tray")) return;
    menu.AppendMenu(MF_STRING, 41, u"显示主窗口");
    menu.AppendMenu(MF_STRING, 43, u"退出程序");
    POINT pt{};
    pw::GetCursorPos(&pt);
    const int id = menu.TrackPopupMenu(TPM_RETURNCMD, pt.x, pt.y, GetHwnd(), GetScale());
    Say("tray " + std::to_string(id));
    if (id == 43) pw::PostQuitMessage(kExitClosed);
  }

  Options options_;
  bool counting_ = false;
  long wakes_ = 0;
  long x11_wakes_ = 0;
  RowRange shown_{-1, -1};
  pw::HICON tray_icon_ = nullptr;  // the program's icons live as long as it runs
};

int Usage() {
  std::fprintf(stderr,
               "usage: kit_demo [--rows N] [--scale N] [--open URL] [--copy TEXT] [--pick-folder]\n"
               "                [--message-box TEXT] [--tray] [--dialog] [--confirm-close] [--tool-window]\n"
               "                [--raise-during-question] [--idle-report SECONDS]\n"
               "                [--snapshot FILE]\n");
  return 2;
}

bool ParseNumber(const char* text, int min, int max, int* out) {
  auto n = ParseInt(U16(text));
  if (!n || *n < min || *n > max) return false;
  *out = *n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rows" && has_value) {
      if (!ParseNumber(argv[++i], 0, 10000000, &options.rows)) return Usage();
    } else if (arg == "--scale" && has_value) {
      if (!ParseNumber(argv[++i], 100, 300, &options.scale)) return Usage();
    } else if (arg == "--idle-report" && has_value) {
      if (!ParseNumber(argv[++i], 1, 3600, &options.idle_report)) return Usage();
    } else if (arg == "--open" && has_value) {
      options.open = argv[++i];
    } else if (arg == "--copy" && has_value) {
      options.copy = argv[++i];
    } else if (arg == "--message-box" && has_value) {
      options.message_box = argv[++i];
    } else if (arg == "--snapshot" && has_value) {
      options.snapshot = argv[++i];
    } else if (arg == "--pick-folder") {
      options.pick_folder = true;
    } else if (arg == "--tray") {
      options.tray = true;
    } else if (arg == "--dialog") {
      options.dialog = true;
    } else if (arg == "--confirm-close") {
      options.confirm_close = true;
    } else if (arg == "--raise-during-question") {
      options.raise_during_question = true;
    } else if (arg == "--tool-window") {
      options.tool_window = true;
    } else {
      return Usage();
    }
  }

  SetDefaultUnit(LayoutUnit::dp);
  SComMgr com;
  auto render = com.CreateRender_Skia();
  auto decoder = com.CreateImgDecoder();
  render->SetImgDecoderFactory(decoder.get());
  int code = 0;
  {
    SApplication app(render.get(), nullptr, u"KitDemoHost");
    auto provider = CAutoRefPtr<SResProviderPE>::Adopt(new SResProviderPE());
    provider->Init(kit_demo_bundle());
    app.AddResProvider(provider.get(), u"uidef:xml_init");

    const bool headless = !options.snapshot.empty();
    if (!headless) InstallDisplayBackend();
    const int scale = options.scale ? options.scale : DisplayScale();
    Say("display " + std::string(GetX11Backend() ? "x11" : "headless") + " scale " + std::to_string(scale));

    DemoWindow window(options);
    window.SetScale(scale);
    if (!window.Create()) {
      std::fprintf(stderr, "kit_demo: the demo layout did not load\n");
      return 1;
    }
    window.Start();
    pw::SendMessageW(window.GetHwnd(), pw::WM_SETICON, 1, reinterpret_cast<LPARAM>(LoadIconHandle(u"ICON_LOGO:32")));
    if (headless) {
      const bool ok = kit::test::WritePng(kit::test::Snapshot(window), options.snapshot);
      pw::DestroyWindow(window.GetHwnd());
      return ok ? 0 : 1;
    }
    pw::SetWindowPos(window.GetHwnd(), nullptr, 60, 40, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(window.GetHwnd(), pw::SW_SHOW);
    // Shown before either window's first events are read.
    ToolWindow tool;
    if (options.tool_window && tool.Make(window.GetHwnd(), 1080, 100)) tool.Show();
    window.UpdateNow();
    window.PrintRects();
    app.GetMsgLoop()->AddMessageFilter(&window);
    window.RunServices();
    Say("ready");
    window.StartIdleCount();
    code = app.Run(window.GetHwnd());
    app.GetMsgLoop()->RemoveMessageFilter(&window);
    if (pw::IsWindow(tool.GetHwnd())) pw::DestroyWindow(tool.GetHwnd());
    if (pw::IsWindow(window.GetHwnd())) pw::DestroyWindow(window.GetHwnd());
  }
  ShutdownDisplayBackend();
  return code;
}
