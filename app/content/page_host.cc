// The page host: committing page states and loading each (page, state)'s layout into
// "content_host".
#include <algorithm>
#include <string_view>

#include "app/content/page_host.h"

#include "app/content/flow_texts.h"
#include "kit/app/application.h"
#include "kit/core/xml_doc.h"
#include "kit/host/shostwnd.h"
#include "kit/window/swindow.h"
#include "platform/win/gdi.h"
#include "platform/win/timer.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

// Turns a page state value into what the window shows. A commit ends in ShowPage once
// module_pages_ready_ is set: the flows leave the old page, the new layout is loaded beside it and
// takes its place, and then the flows fill it. Before that flag is set a commit only stores the
// value, and EnableModulePages sets the flag after a forced load has worked. The title, highlight
// and layout methods read state_, so it is assigned before they run. Widgets are looked up by name
// at each use, because a load destroys the previous page's widgets.
constexpr std::u16string_view kFill = u"0,0,-0,-0";
constexpr std::u16string_view kLoadFailed = u"模块页面加载失败";

// Given content_host, this is the page on show, since LoadModulePage removes whatever stands in
// front of the new page. Null for a null or childless window; Unfix and RelayoutAndRedraw accept
// that null, so calls can be nested unchecked.
SOUI::SWindow* FirstChild(SOUI::SWindow* w) {
  return w && w->GetChildrenCount() > 0 ? w->GetChildren().front() : nullptr;
}

// Back to the layout: a Start page narrows content_host and its page to fixed rectangles.
void Unfix(SOUI::SWindow* w) {
  if (w && w->IsFloat()) w->Move(nullptr);
}

// The layout pass runs at once rather than later, so code after this call can read the new
// rectangles. The repaint is asked for last, when they are known.
void RelayoutAndRedraw(SOUI::SWindow* w) {
  if (!w) return;
  w->RequestRelayout();
  w->UpdateLayout();
  w->Invalidate();
}

}  // namespace

// switch_ is given *this, and it is the last member declared, so state_ and the references are
// already initialised when it is built. reports_ stays null until Bind.
PageHost::PageHost(const ProbeHooks& hooks, HostServices& services, PageContent& content, PageSessions& sessions,
                   ReportBuilder& builder, const HostQuestions& questions)
    : hooks_(hooks), services_(services), content_(content), switch_(*this, services, sessions, builder, questions) {}

// Null when the host has no root window or no widget has this name; the title and highlight
// updates then skip that widget.
SOUI::SWindow* PageHost::Find(std::u16string_view name) const {
  SOUI::SWindow* root = services_.root();
  return root ? root->FindChildByName(name) : nullptr;
}

bool PageHost::ApplyPageEvent(UiPageEvent event) {
  // The event is tried on a copy, so neither a refused event nor a failed load touches state_.
  UiPageStateMachine next = state_;
  if (!next.Apply(event)) {
    services_.SetStatusText(u"当前状态无法执行该操作。");
    return false;
  }
  return CommitPageState(next);
}

bool PageHost::CommitPageState(const UiPageStateMachine& next) {
  if (!services_.root()) return false;
  if (!module_pages_ready_) {
    state_ = next;
    UpdatePageTitles();
    UpdateNavigationHighlight();
    services_.WriteUiProbe();
    return true;
  }
  return ShowPage(next);
}

// Without `force`, and before the module pages are enabled, only the titles are refreshed, and
// that counts as success.
bool PageHost::ShowCurrentPage(bool force) {
  if (!services_.root()) return false;
  if (!module_pages_ready_ && !force) {
    UpdatePageTitles();
    return true;
  }
  return ShowPage(state_);
}

// Steps 3 to 10 of a commit: the old value and page stay unless the new layout loaded.
bool PageHost::ShowPage(const UiPageStateMachine& next) {
  SOUI::SWindow* content_host = Find(u"content_host");
  if (!content_host) {
    services_.SetStatusText(kLoadFailed);
    return false;
  }
  // Must come before the load, which destroys the widgets the flows may still be using.
  content_.LeavePage();
  const UiPage page = next.current;
  const UiPageState state = next.CurrentState();
  if (!LoadModulePage(content_host, page, state)) {
    services_.SetStatusText(kLoadFailed);
    return false;
  }
  // Assigned only after the load, so a failure keeps the old value, and before LayoutContentArea,
  // which picks the bottom margin from state_.
  state_ = next;
  LayoutContentArea();
  if (SOUI::SWindow* first = FirstChild(content_host)) first->SetAttribute(u"pos", kFill);
  content_.EnterState(page, state);
  UpdatePageTitles();
  UpdateNavigationHighlight();
  services_.WriteUiProbe();
  return true;
}

bool PageHost::LoadModulePage(SOUI::SWindow* content_host, UiPage page, UiPageState state) {
  // Empty when the pair has no layout name; nothing in the window has been touched yet.
  const auto name = GetModulePageName(page, state);
  const SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  if (!name || !content_host || !app) return false;
  SOUI::SXmlDoc doc;
  if (!app->LoadXmlDocument(&doc, u"LAYOUT", *name)) return false;
  const pugi::xml_node node = doc.child("window");
  if (!node) return false;
  std::u16string tag;
  for (const char* c = node.name(); *c; ++c) tag.push_back(char16_t(static_cast<unsigned char>(*c)));
  SOUI::SWindow* page_root = SOUI::SWindow::CreateWindowByName(tag);
  if (!page_root) return false;
  // Tells after a failed InitFromXml whether the new page is still a child. With one old page the
  // count goes from 1 to 2: if it is still 2 the new page is destroyed here, and if it is back to
  // 1 there is nothing left to destroy.
  const size_t before = content_host->GetChildrenCount();
  content_host->InsertChild(page_root);
  if (!page_root->InitFromXml(node)) {
    if (content_host->GetChildrenCount() > before) content_host->DestroyChild(page_root);
    return false;
  }
  // The previous page is every child in front of the new one.
  while (content_host->GetChildrenCount() > 0 && content_host->GetChildren().front() != page_root) {
    // Reached only once the new page has initialised, which is what keeps the old page on a
    // failure. Children [old, new] become [new] after one pass.
    content_host->DestroyChild(content_host->GetChildren().front());
  }
  page_root->SetAttribute(u"pos", kFill);
  RelayoutAndRedraw(content_host);
  RelayoutAndRedraw(page_root);
  return true;
}

void PageHost::LayoutContentArea() {
  SOUI::SWindow* content_host = Find(u"content_host");
  if (!content_host) return;
  Unfix(content_host);
  Unfix(FirstChild(content_host));
  // A Report page ends 68 above the bottom edge; the other states fill the whole area.
  content_host->SetAttribute(u"pos",
                             state_.CurrentState() == UiPageState::Report ? u"0,0,-0,-68" : std::u16string(kFill));
  // Parent, host, then page: each one's rectangle depends on the one before it.
  RelayoutAndRedraw(content_host->GetParent());
  RelayoutAndRedraw(content_host);
  RelayoutAndRedraw(FirstChild(content_host));
}

void PageHost::UpdatePageTitles() {
  const UiPage page = state_.current;
  if (SOUI::SWindow* title = Find(u"content_title")) title->SetWindowText(Translate(GetModuleTitle(page)));
  if (SOUI::SWindow* text = Find(u"content_description")) {
    text->SetWindowText(Translate(GetModuleDescription(page)));
  }
  if (SOUI::SWindow* status = Find(u"status_message")) status->SetVisible(false, true);
}

void PageHost::UpdateNavigationHighlight() {
  // Relies on the UiPage values running from 0 to kPageCount - 1.
  for (int p = 0; p < kPageCount; ++p) {
    const NavigationNames& nav = GetNavigationNames(UiPage(p));
    const bool current = UiPage(p) == state_.current;
    if (SOUI::SWindow* button = Find(nav.button)) {
      button->SetAttribute(u"skin", current ? u"skin_nav_selected" : u"skin_nav");
      button->SetAttribute(u"colorText", current ? u"@color/accent" : u"@color/text_muted");
    }
    if (SOUI::SWindow* icon = Find(nav.icon)) icon->SetAttribute(u"skin", current ? nav.active_skin : nav.muted_skin);
    if (SOUI::SWindow* marker = Find(nav.marker)) marker->SetVisible(current, true);
  }
}

void PageHost::FitStartPage() {
  SOUI::SWindow* content_host = Find(u"content_host");
  SOUI::SHostWnd* main_window = services_.main_window();
  if (!main_window || !content_host) return;
  const platform::HWND hwnd = main_window->GetHwnd();
  if (platform::IsZoomed(hwnd)) return;
  platform::RECT client{};
  platform::GetClientRect(hwnd, &client);
  const int scale = main_window->GetScale() > 0 ? main_window->GetScale() : 100;
  // The 200 is scaled with the window: at scale 150 a client width of 1200 leaves 1200 - 300 =
  // 900. Below 200 nothing is narrowed.
  const int width = (client.right - client.left) - platform::MulDiv(200, scale, 100);
  if (width < 200) return;
  const auto narrow = [width](SOUI::SWindow* w) {
    const SOUI::RECT r = w->GetWindowRect();
    // One pixel of slack: for a width of 900, a window 901 wide stays and one 902 wide is cut to
    // 900.
    if (r.right - r.left <= width + 1) return;
    w->Move(SOUI::RECT{r.left, r.top, r.left + width, r.top + std::max(1, int(r.bottom - r.top))});
  };
  narrow(content_host);
  if (SOUI::SWindow* first = FirstChild(content_host)) {
    first->SetAttribute(u"pos", kFill);
    // The page is laid out again inside the narrowed host first, so that narrow(first) measures
    // its current rectangle.
    content_host->UpdateLayout();
    narrow(first);
  }
}

void PageHost::Relayout() {
  SOUI::SWindow* content_host = Find(u"content_host");
  if (!content_host) return;
  const UiPageState state = state_.CurrentState();
  // Fixed rectangles from an earlier FitStartPage are released first, or the windows would keep
  // their old size.
  Unfix(content_host);
  Unfix(FirstChild(content_host));
  content_host->SetAttribute(u"pos", state == UiPageState::Report ? u"0,0,-0,-68" : std::u16string(kFill));
  if (SOUI::SWindow* first = FirstChild(content_host)) first->SetAttribute(u"pos", kFill);
  RelayoutAndRedraw(content_host->GetParent());
  // The report and Start adjustments come after the parent's layout pass because FitStartPage
  // measures its result. Bind must have run before a Report page gets here.
  if (state == UiPageState::Report) reports_->LayoutReportPage();
  if (state == UiPageState::Start) FitStartPage();
  RelayoutAndRedraw(services_.root());
}

bool PageHost::EnableModulePages() {
  if (!Find(u"content_host")) return false;
  const SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  SOUI::SXmlDoc probe;
  // One layout is read as a trial before the shown page is touched, so missing resources get their
  // own message.
  if (!app || !app->LoadXmlDocument(&probe, u"LAYOUT", u"page_junk") || !probe.child("window")) {
    services_.SetStatusText(u"模块页面资源不可用，无法加载布局。");
    services_.WriteUiProbe();
    return false;
  }
  // Forced, because module_pages_ready_ is not set until the loads below have succeeded.
  if (!ShowCurrentPage(true)) {
    services_.WriteUiProbe();
    return false;
  }
  if (hooks_.ForceReportLayout()) {
    RunReportLayoutSelfTest();
    // The self test leaves the last module's report page in content_host, so the current page is
    // loaded again.
    if (!ShowCurrentPage(true)) {
      services_.WriteUiProbe();
      return false;
    }
  }
  module_pages_ready_ = true;
  UpdateNavigationHighlight();
  services_.SetStatusText(u"模块页面已就绪。");
  services_.WriteUiProbe();
  return true;
}

// Loads the four Report layouts one after another and binds each to its adapter, so a probe
// can tell that they load and bind without a scan.
void PageHost::RunReportLayoutSelfTest() {
  self_test_ = ReportLayoutSelfTest{};
  self_test_.attempted = true;
  const uint64_t start = platform::LayerTickCountMs();
  SOUI::SWindow* content_host = Find(u"content_host");
  // Indexed by page number, so the order must match UiPage.
  static constexpr const char* kNames[] = {"junk", "large", "duplicate", "virus"};
  bool all = true;
  for (int p = 0; p < kPageCount; ++p) {
    // Goes past ShowPage on purpose: state_ does not change and the flows are not told about these
    // pages.
    const bool loaded = LoadModulePage(content_host, UiPage(p), UiPageState::Report);
    if (loaded && reports_->binder()) {
      reports_->binder()->BindReportList(UiPage(p), *FirstChild(content_host), services_.TaskPoster());
    }
    // A failed layout does not end the loop, and its name is still listed; only `succeeded` shows
    // the failure.
    all = all && loaded;
    if (!self_test_.names.empty()) self_test_.names += ",";
    self_test_.names += kNames[p];
  }
  self_test_.succeeded = all;
  self_test_.elapsed_ms = int64_t(platform::LayerTickCountMs() - start);
}

}  // namespace sarnovel::content
