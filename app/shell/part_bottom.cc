/*
 * Runs the bottom bar's buttons and version text on a part of the main window. Initialisation
 * finds the child windows, applies the stored skin names, hooks up the clicks and decides whether
 * the update button shows. A click handler reads the configured links afresh, then opens a page,
 * copies the share link or posts a command to the host window. Skin names may arrive before
 * initialisation, in which case they are stored and applied later. Failures to open or copy end in
 * a debug log line, not in an error for the caller.
 */
#include "app/shell/part_bottom.h"

#include <algorithm>

#include "app/online/config_root.h"
#include "app/shell/bottom_bar_links.h"
#include "app/shell/bottom_bar_version.h"
#include "app/ui/theme/theme_names.h"
#include "app/ui/tip/dlg_toast.h"
#include "app/ui/web/swke_webkit.h"
#include "kit/core/kit_services.h"
#include "kit/host/shostwnd.h"
#include "platform/sys/debug_output.h"
#include "platform/win/clipboard.h"
#include "platform/win/message_queue.h"
#include "platform/win/shell.h"
#include "platform/win/window.h"

namespace SOUI {
namespace {

namespace pw = sarnovel::platform;

// Without kit services the source text itself is shown, so a missing translator leaves the Chinese
// wording instead of an empty label.
SStringW Tr(std::u16string_view source, std::u16string_view context) {
  IKitServices* services = KitServices();
  return services != nullptr ? services->tr(source, context) : SStringW(source);
}

void Log(std::u16string_view text) { pw::OutputDebugStringW(u"bottom bar: " + std::u16string(text) + u"\n"); }

// Puts `text` on the clipboard; false when it did not get there.
bool CopyToClipboard(const std::u16string& text) {
  // The size is in bytes and includes the closing zero: a text of 3 units takes (3 + 1) * 2 = 8
  // bytes.
  const pw::HGLOBAL block = pw::GlobalAlloc(pw::GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (block == nullptr) return false;
  auto* units = static_cast<char16_t*>(pw::GlobalLock(block));
  std::copy(text.begin(), text.end(), units);
  units[text.size()] = 0;
  pw::GlobalUnlock(block);
  bool copied = false;
  if (pw::OpenClipboard(nullptr)) {
    pw::EmptyClipboard();
    // On success the clipboard owns the block, so it must not be freed or written from here on.
    copied = pw::SetClipboardData(pw::CF_UNICODETEXT, block) != nullptr;
    pw::CloseClipboard();
  }
  if (!copied) pw::GlobalFree(block);  // still ours
  return copied;
}

}  // namespace

SPartBottom::SPartBottom(SHostWnd* owner, SWindow* part, const sarnovel::Environment& env, const std::string& ad_folder)
    : ISCtrlPartHandler(owner, part),
      env_(env),
      alive_(std::make_shared<SPartBottom*>(this)),
      ad_ui_(nullptr, ad_folder) {
  ad_ui_.SetOwner(this);
}

SPartBottom::~SPartBottom() = default;

void SPartBottom::OnInitDialog(UINT, WPARAM, LPARAM) {
  btn_web_ = FindPartChildByName(u"btn_web");
  btn_customer_ = FindPartChildByName(u"btn_customer");
  btn_share_ = FindPartChildByName(u"btn_share");
  btn_update_ = FindPartChildByName(u"btn_update");
  version_ = FindPartChildByName(u"version");

  // A child may be missing, since layouts differ in the buttons they have; each use below
  // therefore checks for null. An empty skin name leaves the skin the layout gave.
  const std::pair<SWindow*, const SStringW*> skinned[] = {
      {btn_web_, &skin_web_}, {btn_customer_, &skin_customer_}, {btn_update_, &skin_update_}};
  for (const auto& [button, skin] : skinned) {
    if (button != nullptr && !skin->empty()) button->SetAttribute(u"skin", std::u16string_view(*skin), true);
  }

  // The click handlers capture this weak pointer and not `this`. Locking it fails once the bar is
  // destroyed, so the click then does nothing.
  const std::weak_ptr<SPartBottom*> alive = alive_;
  const auto subscribe = [&alive](SWindow* button, void (SPartBottom::*handler)()) {
    if (button == nullptr) return;
    button->SubscribeEvent(EVT_CMD, [alive, handler](EventArgs*) {
      if (const auto bar = alive.lock()) ((*bar)->*handler)();
      return true;
    });
  };
  subscribe(btn_web_, &SPartBottom::OnBtnWeb);
  // The call through the member pointer is virtual, so this click runs the derived class's
  // handler.
  subscribe(btn_customer_, &SPartBottom::OnBtnCustomer);
  subscribe(btn_share_, &SPartBottom::OnBtnShare);
  subscribe(btn_update_, &SPartBottom::OnBtnUpdate);

  if (version_ != nullptr) {
    version_->SetWindowText(std::u16string(Tr(u"版本号：v", u"text")) + sarnovel::PRODUCT_VERSION);
  }
  if (btn_update_ != nullptr) {
    const sarnovel::shell::BottomBarLinks links = Links();
    // Decided once per initialisation: a version that reaches the configuration later shows the
    // button only after the bar is initialised again.
    btn_update_->SetVisible(sarnovel::shell::IsNewerVersion(links.online_version, sarnovel::PRODUCT_VERSION_CODE),
                            true);
  }
  // Set last, because SetBtnSkins uses the button pointers as soon as this is true.
  initialised_ = true;
}

void SPartBottom::OnCopyData(WPARAM, LPARAM lparam) {
  if (ad_view_ != nullptr && ad_view_->GetWebView() != nullptr) {
    sarnovel::RunAdStatusRecord(ad_view_->GetWebView(), lparam);
  }
}

// The fallback replaces an empty address, not one that fails to open.
bool SPartBottom::OpenPage(std::u16string_view address, std::u16string_view fallback, std::u16string_view what) {
  const std::u16string page(address.empty() ? fallback : address);
  if (page.empty()) {
    Log(u"no address is set for the " + std::u16string(what) + u" page");
    return false;
  }
  const HWND owner = GetHost() != nullptr ? GetHost()->GetHwnd() : nullptr;
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  const auto started = [](pw::HINSTANCE result) { return reinterpret_cast<intptr_t>(result) > 32; };
  if (started(pw::ShellExecuteW(owner, u"open", page.c_str(), nullptr, nullptr, pw::SW_SHOWNORMAL))) return true;
  if (started(pw::ShellExecuteW(owner, nullptr, u"iexplore.exe", page.c_str(), nullptr, pw::SW_SHOWMAXIMIZED))) {
    return true;
  }
  Log(u"the " + std::u16string(what) + u" page could not be opened");
  return false;
}

void SPartBottom::OnBtnWeb() {
  const sarnovel::shell::BottomBarLinks links = Links();
  OpenPage(links.product_web_url, links.data_recovery_page_url, u"web");
}

void SPartBottom::OnBtnUpdate() {
  // Posted, not sent, so the click returns before the command is handled.
  if (GetHost() != nullptr) pw::PostMessageW(GetHost()->GetHwnd(), pw::WM_COMMAND, kBottomBarUpdateCommand, 0);
}

void SPartBottom::OnBtnShare() {
  const sarnovel::shell::BottomBarLinks links = Links();
  if (links.data_recovery_page_url.empty()) {
    Log(u"no data-recovery page is set to share");
    return;
  }
  if (!CopyToClipboard(links.data_recovery_page_url + u"?id=" + links.share_id)) {
    Log(u"the share link did not reach the clipboard");
    return;
  }
  SDlgToast& toast = SDlgToast::Instance();
  // The toast is shared, and its window may not exist before the first use.
  toast.EnsureCreated();
  toast.ShowText(std::u16string_view(Tr(u"分享链接已复制到剪贴板!", u"text")), u"");
}

void SPartBottom::SetBtnSkins(std::u16string_view web, std::u16string_view customer, std::u16string_view update) {
  if (!web.empty()) skin_web_ = SStringW(web);
  if (!customer.empty()) skin_customer_ = SStringW(customer);
  if (!update.empty()) skin_update_ = SStringW(update);
  // Before initialisation there are no button pointers; OnInitDialog applies the stored names.
  if (!initialised_) return;
  const std::pair<SWindow*, const SStringW*> skinned[] = {
      {btn_web_, &skin_web_}, {btn_customer_, &skin_customer_}, {btn_update_, &skin_update_}};
  for (const auto& [button, skin] : skinned) {
    if (button != nullptr) button->SetAttribute(u"skin", std::u16string_view(*skin), false);
  }
}

SPartBottomOvs::SPartBottomOvs(SHostWnd* owner, SWindow* part, const sarnovel::Environment& env,
                               const std::string& ad_folder)
    : SPartBottom(owner, part, env, ad_folder) {
  const SStringW theme = GetWebThemeName();
  // The match is exact: "Dark" gets the plain skins. The names are just stored here, as the bar is
  // not yet initialised.
  if (theme == u"dark" || theme == u"vuzod") {
    SetBtnSkins(u"gs_os_btn_web_black", u"gs_os_btn_customer_black", u"gs_os_btn_update_black");
  } else {
    SetBtnSkins(u"gs_os_btn_web", u"gs_os_btn_customer", u"gs_os_btn_update");
  }
}

SPartBottomOvs::~SPartBottomOvs() = default;

void SPartBottomOvs::OnBtnCustomer() {
  const sarnovel::shell::BottomBarLinks links = Links();
  OpenPage(links.customer_service_url, sarnovel::shell::MakerContactPage(links.maker_site_url), u"customer-service");
}

}  // namespace SOUI
