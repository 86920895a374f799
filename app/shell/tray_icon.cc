/*
 * Ties a kit control to one notification-area icon. Attributes load the frames, tip and menu
 * source; when initialisation finishes, a hidden message-only window is created and the icon is
 * added with that window as its callback target. Tray clicks, timer ticks and the chosen menu item
 * arrive at the hidden window, which passes them to the control or the host window. The struct
 * last sent to the tray is the shared state: later changes edit it and send it again, and its
 * cbSize doubles as the mark that the icon was set up. The hidden window can outlive the control,
 * so it is detached before it is told to close.
 */
#include "app/shell/tray_icon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/foundation/base/environment.h"
#include "app/foundation/desktop/parent_window_registry.h"
#include "app/ui/images/int_text.h"
#include "kit/control/icon_handle.h"
#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/popup/smenuex.h"
#include "kit/render/font_alias.h"
#include "platform/sys/user_folders.h"
#include "platform/text/utf.h"
#include "platform/win/icon.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

SStringW Tr(std::u16string_view source) {
  IKitServices* services = KitServices();
  return services != nullptr ? services->tr(source, u"") : SStringW(source);
}

// Climbs from the window through its parents to the first font with a family name; a null window
// or a chain without one gives an empty string.
std::u16string FaceOf(SWindow* window) {
  for (SWindow* w = window; w != nullptr; w = w->GetParent()) {
    CAutoRefPtr<IFont> font = w->GetStateFont(0);
    if (font && !font->FamilyName().empty()) return std::u16string(font->FamilyName());
  }
  return {};
}

// One line for each of the items 41, 42 and 43: key, text, font face, whether the face covers it.
void WriteTrayProbe(SMenuEx& menu) {
  const std::string folder = pw::ProgramFolder();
  if (folder.empty()) return;
  // The probe's readers take the program's path to be 1 to 259 characters long.
  const std::string exe = pw::ExecutablePath();
  // Measured in UTF-16 units, not UTF-8 bytes. If the path has no '/', rfind gives npos and npos +
  // 1 wraps to 0, so the whole string counts as the name.
  const size_t path_units = pw::Utf8ToUtf16Lossless(folder + "/" + exe.substr(exe.rfind('/') + 1)).size();
  if (path_units < 1 || path_units > 259) return;
  FILE* file = std::fopen((folder + "/" + kTrayProbeFile).c_str(), "w");
  if (file == nullptr) return;
  struct Item {
    int id;
    const char* key;
    const char16_t* source;
  } items[] = {{kTrayItemHide, "hide", u"隐藏主窗口"},
               {kTrayItemShow, "show", u"打开主界面"},
               {kTrayItemExit, "exit", u"退出程序"}};
  for (const Item& item : items) {
    SMenuExItem* found = menu.GetMenuItem(item.id);
    // The menu holds either the hide or the show item, so at least one lookup finds nothing; its
    // text is then translated directly.
    const std::u16string text =
        found != nullptr ? std::u16string(found->GetWindowText()) : std::u16string(Tr(item.source));
    // An absent item borrows the font of the exit item, which ShowMenu appends before it calls
    // this.
    const std::u16string face = FaceOf(found != nullptr ? found : menu.GetMenuItem(kTrayItemExit));
    const bool covered = !text.empty() && !face.empty() && FaceCoversText(face, text);
    std::fprintf(file, "%s\t%s\t%s\t%d\n", item.key, pw::Utf16ToUtf8Lossless(text).c_str(),
                 pw::Utf16ToUtf8Lossless(face).c_str(), covered ? 1 : 0);
  }
  std::fclose(file);
}

}  // namespace

bool CShellNotifyHwnd2::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (msg == pw::WM_TIMER) {
    // A tick can still arrive after Detach, hence the owner check.
    if (wparam == kTrayAnimationTimer && owner_ != nullptr) owner_->NextFrame();
    result = 0;
    return true;
  }
  if (msg == pw::WM_CLOSE) {
    // Undoes the AddWindow of AddIcon while the handle is still valid.
    sarnovel::ParentWindowRegistry::Instance().RemoveWindow(hwnd);
    DestroyWindow();
    result = 0;
    return true;
  }
  if (msg != kTrayCallbackMessage && msg != pw::WM_COMMAND) return false;
  auto* host_map = owner_ != nullptr ? dynamic_cast<ITrayHostMap*>(owner_->GetContainer()) : nullptr;
  if (host_map != nullptr && host_map->OnTrayHostMessage(msg, wparam, lparam, result)) return true;
  if (msg == pw::WM_COMMAND) {
    // The menu reports to this window; the chosen item is the host window's command.
    const HWND host = owner_ != nullptr ? owner_->host_window() : nullptr;
    // Posted, so the host handles the command from its own message loop, after this call has
    // returned.
    if (host != nullptr) pw::PostMessageW(host, pw::WM_COMMAND, wparam, lparam);
    result = 0;
    return true;
  }
  result = 0;
  // With a dialog open the callback still counts as handled, but does nothing.
  if (owner_ == nullptr || !sarnovel::ParentWindowRegistry::Instance().IsDialogStackEmpty()) return true;
  if (lparam == pw::WM_LBUTTONDOWN) {
    const HWND host = owner_->host_window();
    // SW_SHOW undoes hiding and SW_RESTORE undoes minimising. The zeros passed to SetWindowPos are
    // ignored because of the NOMOVE and NOSIZE flags.
    pw::ShowWindow(host, pw::SW_SHOW);
    pw::ShowWindow(host, pw::SW_RESTORE);
    pw::SetForegroundWindow(host);
    pw::SetWindowPos(host, pw::HWND_TOP, 0, 0, 0, 0, pw::SWP_NOMOVE | pw::SWP_NOSIZE);
  } else if (lparam == pw::WM_RBUTTONDOWN) {
    owner_->ShowMenu();
  }
  return true;
}

// The object came from new in AddIcon and ends here, so nothing may touch a member after the
// delete.
void CShellNotifyHwnd2::OnFinalMessage(HWND hwnd) {
  CSimpleWnd::OnFinalMessage(hwnd);
  delete this;
}

SShellNotifyIcon::SShellNotifyIcon() = default;

// Order matters: the icon is removed while the window that identifies it exists, and Detach comes
// before the posted WM_CLOSE, which is handled after this object is gone. There is no delete of
// hidden_, since it frees itself in OnFinalMessage.
SShellNotifyIcon::~SShellNotifyIcon() {
  if (hidden_ != nullptr) {
    if (data_.cbSize == sizeof data_) pw::Shell_NotifyIconW(pw::NIM_DELETE, &data_);
    hidden_->KillTimer(kTrayAnimationTimer);
    hidden_->Detach();
    hidden_->PostMessage(pw::WM_CLOSE);
    hidden_ = nullptr;
  }
  DestroyFrames();
  if (logo_ != nullptr) pw::DestroyIcon(logo_);
}

bool SShellNotifyIcon::TrayProbeOn() const {
  // The cast gives null both for a null container and for a host without the interface.
  const auto* host = dynamic_cast<const ITrayHostEnvironment*>(GetContainer());
  return host != nullptr && host->TrayEnvironment().IsExactlyOne("SARNOVEL_UI_PROBE_TRAY_I18N");
}

void SShellNotifyIcon::DestroyFrames() {
  for (HICON icon : frames_) pw::DestroyIcon(icon);
  frames_.clear();
}

HWND SShellNotifyIcon::host_window() const {
  ISwndContainer* container = GetContainer();
  return container != nullptr ? container->GetHostHwnd() : nullptr;
}

HRESULT SShellNotifyIcon::SetAttribute(std::u16string_view name, std::u16string_view value, bool loading) {
  if (EqualsNoCase(name, u"ico")) {
    DestroyFrames();
    size_t start = 0;
    // The <= lets the last piece through, and start = end + 1 then ends the loop. For "a;;b" the
    // pieces are "a", an empty one that is skipped, and "b"; start becomes 5, past the size of 4.
    while (start <= value.size()) {
      size_t end = value.find(u';', start);
      if (end == std::u16string_view::npos) end = value.size();
      const std::u16string_view piece = value.substr(start, end - start);
      if (!piece.empty()) {
        // A piece that yields no icon takes no slot, so the frames after it move down one index.
        if (HICON icon = LoadIconHandle(piece)) frames_.push_back(icon);
      }
      start = end + 1;
    }
    return frames_.empty() ? E_FAIL : S_OK;
  }
  if (EqualsNoCase(name, u"tip")) {
    if (value.empty()) return E_FAIL;
    tip_ = SStringW(value);
    // While loading, the tip is just stored and AddIcon copies it later; afterwards a set-up icon
    // is updated at once.
    if (!loading && data_.cbSize == sizeof data_) {
      pw::SetNotifyIconTip(&data_, value);
      data_.uFlags |= pw::NIF_TIP;
      pw::Shell_NotifyIconW(pw::NIM_MODIFY, &data_);
    }
    return S_OK;
  }
  if (EqualsNoCase(name, u"menu")) {
    IKitServices* services = KitServices();
    SXmlDoc doc;
    // Parsed here just to learn the root element; ShowMenu loads the menu itself from menu_ at
    // each opening.
    if (services == nullptr || !services->LoadXmlDocment(&doc, value)) return E_FAIL;
    const std::string root = doc.root().name();
    if (root == "menu") {
      menu_kind_ = kPlainMenu;
    } else if (root == "menuRoot" || root == "menuItem") {
      menu_kind_ = kExtendedMenu;
    } else {
      menu_kind_ = kNoMenu;
      return S_OK;
    }
    menu_ = SStringW(value);
    return S_OK;
  }
  if (EqualsNoCase(name, u"deficoidx")) {
    default_frame_ = sarnovel::ui::ParseIntOrHex(value);
  } else if (EqualsNoCase(name, u"startframe")) {
    start_frame_ = sarnovel::ui::ParseIntOrHex(value);
  } else if (EqualsNoCase(name, u"duration")) {
    duration_ = sarnovel::ui::ParseIntOrHex(value);
  } else {
    return SWindow::SetAttribute(name, value, loading);
  }
  return S_OK;
}

void SShellNotifyIcon::OnInitFinished(pugi::xml_node node) {
  SWindow::OnInitFinished(node);
  // AddIcon reads the frames, tip and default index, so the attributes must be set before this
  // runs.
  if (!initialised_) {
    initialised_ = true;
    AddIcon();
  }
}

// Callers cast an int index, so a negative one becomes huge and gives null too.
HICON SShellNotifyIcon::FrameIcon(size_t index) const { return index < frames_.size() ? frames_[index] : nullptr; }

bool SShellNotifyIcon::AddIcon() {
  if (hidden_ == nullptr) {
    auto* hidden = new CShellNotifyHwnd2(this);
    // hidden_ is set after Create succeeds, so a failure leaves it null and a later call tries
    // again.
    if (hidden->Create(u"shell_nofity_msg_windows", 0, 0, 0, 0, 0, 0, pw::HWND_MESSAGE) == nullptr) {
      delete hidden;
      return false;
    }
    hidden_ = hidden;
    sarnovel::ParentWindowRegistry::Instance().AddWindow(hidden_->m_hWnd);
  }
  // The corrected index is stored, because StopAnimation uses it again.
  if (default_frame_ < 0 || static_cast<size_t>(default_frame_) >= frames_.size()) default_frame_ = 0;
  HICON icon = FrameIcon(static_cast<size_t>(default_frame_));
  if (icon == nullptr) {
    if (logo_ == nullptr) logo_ = LoadIconHandle(u"ICON_LOGO:16");
    icon = logo_;
  }
  data_ = pw::NOTIFYICONDATAW{};
  // Marks the icon as set up even if the tray refuses it below, so AddAgain can retry later.
  data_.cbSize = sizeof data_;
  data_.hWnd = hidden_->m_hWnd;
  data_.uID = kTrayIconId;
  data_.uFlags = pw::NIF_MESSAGE | pw::NIF_ICON | pw::NIF_TIP;
  data_.uCallbackMessage = kTrayCallbackMessage;
  data_.hIcon = icon;
  pw::SetNotifyIconTip(&data_, std::u16string_view(tip_));
  const bool added = pw::Shell_NotifyIconW(pw::NIM_ADD, &data_) != 0;
  if (added && TrayProbeOn()) {
    // Posts the same message a right click produces, so the menu opens from the message loop and
    // not inside this call.
    pw::PostMessageW(hidden_->m_hWnd, kTrayCallbackMessage, kTrayIconId, pw::WM_RBUTTONDOWN);
  }
  return added;
}

LRESULT SShellNotifyIcon::AddAgain() {
  if (data_.cbSize != sizeof data_) return 0;
  return pw::Shell_NotifyIconW(pw::NIM_ADD, &data_);
}

void SShellNotifyIcon::Modify() {
  if (data_.cbSize == sizeof data_) pw::Shell_NotifyIconW(pw::NIM_MODIFY, &data_);
}

void SShellNotifyIcon::StartAnimation() {
  // At least two frames are needed from the start frame on: with start 1, three frames run and two
  // do not.
  if (hidden_ == nullptr || start_frame_ < 0 || frames_.size() <= static_cast<size_t>(start_frame_) + 1) return;
  current_frame_ = start_frame_;
  // Every tick resends this struct; NIF_INFO is cleared so that no balloon is sent with the
  // frames.
  data_.uFlags = (data_.uFlags | pw::NIF_ICON) & ~pw::NIF_INFO;
  hidden_->SetTimer(kTrayAnimationTimer, static_cast<UINT>(duration_));
  animating_ = true;
}

void SShellNotifyIcon::StopAnimation() {
  current_frame_ = 0;
  if (animating_) {
    if (hidden_ != nullptr) hidden_->KillTimer(kTrayAnimationTimer);
    animating_ = false;
  }
  // The default frame is sent even if no animation was running; without frames the current icon
  // stays.
  if (HICON icon = FrameIcon(static_cast<size_t>(default_frame_))) {
    data_.hIcon = icon;
    Modify();
  }
}

// current_frame_ names the frame to show next. Past the end it returns to the start frame, so with
// three frames and start 1 the order is 1, 2, 1, 2, and frame 0 is left out.
void SShellNotifyIcon::NextFrame() {
  size_t taken = static_cast<size_t>(current_frame_);
  if (taken >= frames_.size()) taken = static_cast<size_t>(start_frame_);
  current_frame_ = static_cast<int>(taken) + 1;
  if (HICON icon = FrameIcon(taken)) {
    data_.hIcon = icon;
    Modify();
  }
}

void SShellNotifyIcon::ShowMenu() {
  if (menu_kind_ != kExtendedMenu || hidden_ == nullptr) return;  // the plain kit menu is not provided
  SMenuEx menu;
  if (!menu.LoadMenu(std::u16string_view(menu_))) return;
  pw::POINT pt{};
  pw::GetCursorPos(&pt);
  const HWND host = host_window();
  if (host != nullptr) {
    if (pw::IsWindowVisible(host)) {
      menu.AppendMenu(MF_STRING, kTrayItemHide, std::u16string_view(Tr(u"隐藏主窗口")));
    } else {
      menu.AppendMenu(MF_STRING, kTrayItemShow, std::u16string_view(Tr(u"打开主界面")));
    }
  }
  menu.AppendMenu(MF_STRING, kTrayItemExit, std::u16string_view(Tr(u"退出程序")));
  // Must follow the appends, whose text and fonts it reads, and precede TrackPopupMenu, which runs
  // until the menu closes.
  if (TrayProbeOn()) WriteTrayProbe(menu);
  // Without a foreground owner window, a tray menu does not close when the user clicks elsewhere.
  pw::SetForegroundWindow(hidden_->m_hWnd);
  menu.TrackPopupMenu(0, pt.x, pt.y, hidden_->m_hWnd, GetScale());
}

}  // namespace SOUI
