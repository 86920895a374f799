/*
 * Finds or builds the sort menu of a page, shows it and turns a button click into a sort choice
 * and an event. Open attaches first, then stores a visibility callback that Hide later calls with
 * false. A click runs through OnItemClick to Apply, which changes key or direction, then Raise,
 * then Hide. `open_` decides whether clicks count. Page and popup are looked up from their handles
 * at each use, so a destroyed window shows up as null.
 */
#include "app/report/sort_popup_controller.h"

#include <memory>

#include "kit/core/kit_services.h"
#include "kit/core/kit_string.h"
#include "kit/core/xml_doc.h"
#include "kit/layout/anchor_layout.h"

namespace sarnovel::report {

namespace {

// Read in both directions: Attach finds the buttons to subscribe to by these names, and
// OnItemClick turns the sender's name back into its code.
constexpr std::pair<const char16_t*, uint32_t> kButtons[] = {
    {u"sort_size", kSortPopupBySize},
    {u"sort_name", kSortPopupByName},
    {u"sort_ascending", kSortPopupAscending},
    {u"sort_descending", kSortPopupDescending},
};

// An area counts only with a positive width and height.
bool Contains(const SOUI::RECT& r, SOUI::POINT pt) {
  // Left and top edges are inside, right and bottom outside: with left 544 and right 692, x 691
  // counts and 692 does not.
  return r.right > r.left && r.bottom > r.top && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

}  // namespace

NativeSortPopupController::~NativeSortPopupController() {
  Detach();
  // A popup built for an earlier page may still stand there.
  for (const auto& [button, subscription] : subscriptions_)
    if (SOUI::SWindow* w = SOUI::SWindow::FromSwnd(button)) w->UnsubscribeEvent(subscription);
}

bool NativeSortPopupController::Attach(SOUI::SWindow* host) {
  if (!host) return false;
  if (SOUI::SWindow* own = host->FindChildByName(u"report_sort_menu")) {
    popup_ = own->GetSwnd();
    host_ = host->GetSwnd();
    popup_from_layout_ = true;
    return true;
  }
  SOUI::SWindow* known = popup();
  // A built popup is reused only while it is still a child of this same host. One taken from a
  // layout is not: if the name search above no longer finds it, a new popup is built.
  if (known && host_ == host->GetSwnd() && known->GetParent() == host && !popup_from_layout_) return true;

  // A popup built for another host stays there; only Detach removes it.
  popup_ = 0;
  host_ = host->GetSwnd();
  popup_from_layout_ = false;
  SOUI::IKitServices* services = SOUI::KitServices();
  SOUI::SXmlDoc doc;
  pugi::xml_node element;
  // `element` only refers into `doc`, so `doc` has to live until InitFromXml has read it.
  if (services && services->LoadXmlDocment(&doc, u"LAYOUT:sort_popup")) element = doc.child("window");
  std::unique_ptr<SOUI::SObject> made;
  if (element) made = services->CreateObject(SOUI::U16(element.name()), SOUI::Window);
  auto* widget = dynamic_cast<SOUI::SWindow*>(made.get());
  if (!widget) {
    host_ = 0;
    return false;
  }
  // From here the widget belongs to the window tree and is removed through DestroyChild, not by
  // the smart pointer.
  made.release();
  const size_t children = host->GetChildrenCount();
  host->InsertChild(widget);
  if (!widget->InitFromXml(element)) {
    // The count taken before the insertion tells whether the widget is really among the children,
    // and only then is it destroyed.
    if (host->GetChildrenCount() > children) host->DestroyChild(widget);
    host_ = 0;
    return false;
  }
  popup_ = widget->GetSwnd();
  // Drops entries whose buttons have gone with their page, so the list does not grow with each
  // popup built.
  std::erase_if(subscriptions_, [](const auto& s) { return SOUI::SWindow::FromSwnd(s.first) == nullptr; });
  // A floating child: the page's layout leaves it where it is put.
  widget->SetAttribute(u"float", u"1", false);
  for (const auto& [name, command] : kButtons) {
    (void)command;
    if (SOUI::SWindow* button = widget->FindChildByName(name)) {
      // OnItemClick keeps the handled count itself; a closed popup's click counts as unhandled.
      const int subscription = button->SubscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs* e) {
        OnItemClick(e);
        return false;
      });
      subscriptions_.emplace_back(button->GetSwnd(), subscription);
    }
  }
  const SOUI::RECT client = host->GetClientRect();
  // Width and height as the layout gives them: a floating child is never measured by its parent.
  SOUI::RECT now = widget->GetWindowRect();
  if (now.right <= now.left || now.bottom <= now.top)
    now = SOUI::CalcAnchorRect(widget->GetAnchorInput(), SOUI::RECT{0, 0, 0, 0}, widget->GetScale());
  // The left edge stays 156 from the page's right edge but not below 0: right 700 gives 544, right
  // 156 gives 0.
  const int x = client.right - 156 > 0 ? client.right - 156 : 0;
  const int y = 48;
  widget->Move(SOUI::RECT{x, y, x + (now.right - now.left), y + (now.bottom - now.top)});
  widget->SetVisible(false, false);
  host->RequestRelayout();
  return true;
}

bool NativeSortPopupController::Open(SOUI::SWindow* host) {
  if (!Attach(host)) return false;
  return Open([this] { return popup() != nullptr; }, [this](bool visible) { SetPopupVisible(visible); });
}

bool NativeSortPopupController::Open(const std::function<bool()>& exists, std::function<void(bool)> visibility) {
  // A refusal leaves the earlier callback and the open state as they were.
  if (!exists || !exists()) return false;
  visibility_ = std::move(visibility);
  visibility_bound_ = true;
  open_ = true;
  if (visibility_) visibility_(true);
  return true;
}

void NativeSortPopupController::SetPopupVisible(bool visible) {
  SOUI::SWindow* widget = popup();
  if (!widget) return;
  // The page's own menu may be laid out with both attributes at 0, so both are switched along with
  // the visibility.
  if (popup_from_layout_) {
    widget->SetAttribute(u"show", visible ? u"1" : u"0", true);
    widget->SetAttribute(u"display", visible ? u"1" : u"0", true);
  }
  widget->SetVisible(visible, true);
  widget->Invalidate();
  if (visible) {
    widget->SetAttribute(u"float", u"1", true);
    if (SOUI::SWindow* parent = widget->GetParent()) parent->RequestRelayout();
    widget->Invalidate();
  }
}

bool NativeSortPopupController::IsAttachedTo(const SOUI::SWindow* window) const {
  SOUI::SWindow* widget = popup();
  return widget && window && window->GetSwnd() == host_ && widget->GetParent() == window;
}

bool NativeSortPopupController::HandleOutsideClick(SOUI::POINT pt) {
  SOUI::SWindow* widget = popup();
  if (!open_ || !widget) return false;
  if (Contains(widget->GetWindowRect(), pt)) return false;
  // "button_sort" opens and closes the popup itself.
  if (SOUI::SWindow* page = host()) {
    if (SOUI::SWindow* toggle = page->FindChildByName(u"button_sort"); toggle && Contains(toggle->GetWindowRect(), pt))
      return false;
  }
  // Cleared before Hide, so a visibility callback that asks IsOpen already gets false.
  open_ = false;
  Hide();
  return true;
}

bool NativeSortPopupController::OnItemClick(SOUI::EventArgs* e) {
  if (!e || !e->sender) return false;
  uint32_t command = 0;
  for (const auto& [name, code] : kButtons)
    if (e->sender->GetName() == name) command = code;
  if (command == 0) return false;
  if (!open_) {
    // A late click on a closed popup: swallowed, raising nothing.
    e->bubbleUp = false;
    return true;
  }
  Apply(command);
  Raise(command);
  // The handler above still saw the popup as open. Closing comes after it, so a popup reopened
  // from inside the handler is hidden again here.
  open_ = false;
  Hide();
  ++e->handled;
  e->bubbleUp = false;
  return true;
}

void NativeSortPopupController::Detach() {
  SOUI::SWindow* widget = popup();
  SOUI::SWindow* page = host();
  // Only the current built popup is destroyed, and only while it still hangs in its page; a menu
  // from the layout stays. Key, direction and command handler survive a Detach.
  if (widget && page && !popup_from_layout_ && widget->GetParent() == page) page->DestroyChild(widget);
  popup_ = 0;
  host_ = 0;
  popup_from_layout_ = false;
  open_ = false;
  visibility_bound_ = false;
  visibility_ = nullptr;
}

// Key and direction change independently: from size descending, kSortPopupByName gives name
// descending.
bool NativeSortPopupController::Apply(uint32_t command) {
  switch (command) {
    case kSortPopupBySize:
      key_ = ReportSortKey::Size;
      return true;
    case kSortPopupByName:
      key_ = ReportSortKey::Name;
      return true;
    case kSortPopupAscending:
      descending_ = 0;
      return true;
    case kSortPopupDescending:
      descending_ = 1;
      return true;
    default:
      return false;
  }
}

void NativeSortPopupController::Raise(uint32_t command) {
  // A copy: the owner may replace the handler from inside it.
  if (ReportChangeCallback handler = handler_) handler(ReportCommandEvent{command, 0, 0, false});
}

void NativeSortPopupController::Hide() {
  if (visibility_) {
    // Runs a copy, since the callback may call Unbind or Detach, which clear `visibility_` while
    // it is running.
    std::function<void(bool)> visibility = visibility_;
    visibility(false);
  }
}

// Clears the open state without calling Hide, so the visibility callback is not told;
// SelectCommandIfOpen adds that call. An unknown code changes nothing and raises nothing.
bool NativeSortPopupController::SelectCommand(uint32_t command) {
  if (!Apply(command)) return false;
  Raise(command);
  open_ = false;
  return true;
}

bool NativeSortPopupController::SelectCommandIfOpen(uint32_t command) {
  // The range test relies on the four codes being consecutive, 2111 to 2114.
  if (!open_ || command < kSortPopupBySize || command > kSortPopupDescending) return false;
  SelectCommand(command);
  Hide();
  return true;
}

bool NativeSortPopupController::Close() {
  if (!open_) return false;
  open_ = false;
  Hide();
  return true;
}

// Unlike Close, leaves the visibility callback uncalled.
bool NativeSortPopupController::ClearOpen() {
  if (!open_) return false;
  open_ = false;
  return true;
}

// Drops the callback without a last hide. The popup and host handles stay, so a later Attach to
// the same page can still reuse a built popup.
void NativeSortPopupController::Unbind() {
  open_ = false;
  visibility_bound_ = false;
  visibility_ = nullptr;
}

}  // namespace sarnovel::report
