/*
 * Implements the base widget: a tree of owned children built from XML, with state flags, text,
 * event subscriptions and messages. Each widget is listed in a table under its handle, and code
 * that has run a handler looks the handle up again to learn whether the widget still lives. Only
 * the root's container pointer counts; capture, timers and bubbling events reach the host by
 * climbing to it. Nothing is locked, so all of it belongs to the UI thread.
 */
#include "kit/window/swindow.h"

#include <deque>
#include <unordered_map>

#include "kit/core/kit_log.h"
#include "kit/core/kit_services.h"
#include "kit/core/xml_doc.h"
#include "kit/res/ui_def.h"
#include "kit/values/color.h"

namespace SOUI {
namespace {

struct SwndTable {
  std::unordered_map<SWND, SWindow*> live;
  SWND next = 1;
};
SwndTable& Swnds() {
  static SwndTable t;  // UI thread only, as widgets are
  return t;
}

// Zero is never handed out, and numbers still in use are passed over if the counter comes round.
// As the counter moves on after each widget, the handle of a destroyed one is not given to the
// next, so a stale handle finds nothing.
SWND Allocate(SWindow* w) {
  SwndTable& t = Swnds();
  while (t.next == 0 || t.live.count(t.next)) ++t.next;
  const SWND s = t.next++;
  t.live[s] = w;
  return s;
}

}  // namespace

// The sender's id and name are read once, when the event is made; a null sender gives 0 and an
// empty name.
EventArgs::EventArgs(SWindow* s, int event_id)
    : sender(s), id(event_id), idFrom(s ? s->GetID() : 0), nameFrom(s ? s->GetName() : SStringW()) {}

SWindow::SWindow() : swnd_(Allocate(this)) {}

SWindow::~SWindow() {
  // Children are deleted while their parent link still stands, so each can climb to the container
  // and report its own end. The destructor does not take the widget out of its parent's list: an
  // attached widget has to go through DestroyChild, or the parent would delete it again.
  for (SWindow* c : children_) delete c;
  children_.clear();
  if (ISwndContainer* c = GetContainer()) c->OnWidgetDestroyed(swnd_);
  Swnds().live.erase(swnd_);
}

SWindow* SWindow::FromSwnd(SWND swnd) {
  auto it = Swnds().live.find(swnd);
  return it == Swnds().live.end() ? nullptr : it->second;
}

SWindow* SWindow::GetRoot() {
  SWindow* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

ISwndContainer* SWindow::GetContainer() const {
  const SWindow* w = this;
  while (w->parent_) w = w->parent_;
  return w->container_;
}

void SWindow::SetContainer(ISwndContainer* container) { container_ = container; }

// The parent takes ownership of the child. A null or unknown "after" puts it at the end; in the
// list A, C, inserting B after A gives A, B, C.
void SWindow::InsertChild(SWindow* child, SWindow* after) {
  if (!child || child == this) return;
  if (child->parent_) child->parent_->RemoveChild(child);
  child->parent_ = this;
  child->scale_ = scale_;
  // The position is looked up after the child has left its old parent, because a move within the
  // same parent changes this very list.
  auto it = after ? std::find(children_.begin(), children_.end(), after) : children_.end();
  children_.insert(it == children_.end() ? children_.end() : it + 1, child);
  RequestRelayout();
}

// Detaches the child without deleting it, so ownership passes to the caller.
bool SWindow::RemoveChild(SWindow* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return false;
  Invalidate();
  ISwndContainer* c = GetContainer();
  children_.erase(it);
  child->parent_ = nullptr;
  // Capture, focus and timers of a detached subtree no longer reach it through the host.
  if (c) {
    // Walk does not visit the widget it starts from, which is why the child itself is reported
    // separately below.
    child->Walk(-1, [c](SWindow* w) {
      c->OnWidgetDestroyed(w->swnd_);
      return false;
    });
    c->OnWidgetDestroyed(child->swnd_);
  }
  RequestRelayout();
  return true;
}

// A widget that is not a direct child is left alone and the answer is false.
bool SWindow::DestroyChild(SWindow* child) {
  if (!RemoveChild(child)) return false;
  delete child;
  return true;
}

void SWindow::DestroyAllChildren() {
  while (!children_.empty()) DestroyChild(children_.back());
}

SWindow* SWindow::CreateWindowByName(std::u16string_view tag) {
  IKitServices* app = KitServices();
  if (!app) return nullptr;
  std::unique_ptr<SObject> obj = app->CreateObject(tag, Window);
  auto* w = dynamic_cast<SWindow*>(obj.get());
  // The object is released only once it has proved to be a widget; anything else is freed by the
  // unique_ptr.
  if (w) obj.release();
  return w;
}

// An unknown tag is logged and skipped with all its contents, while its siblings are still built.
// The answer is true when at least one widget was made.
bool SWindow::CreateChildren(pugi::xml_node node) {
  bool any = false;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SWindow* w = CreateWindowByName(U16(child.name()));
    if (!w) {
      KitLog("unknown tag <" + std::string(child.name()) + "> in " + DescribeXmlNode(child));
      continue;
    }
    // The child goes into the tree before it is initialised, so its parent, scale and container
    // are in place while its attributes are read and its own children are made.
    InsertChild(w);
    w->InitFromXml(child);
    any = true;
  }
  return any;
}

bool SWindow::CreateChildren(std::u16string_view xml) {
  SXmlDoc doc;
  if (!doc.Load(U8(xml), "CreateChildren")) return false;
  return CreateChildren(doc.root());
}

bool SWindow::InitFromXml(pugi::xml_node node) {
  if (!node) return false;
  // The order sets the precedence: class defaults first, then the style class, then the element's
  // own attributes, so a later step can overwrite an earlier one.
  ApplyClassDefaults();
  if (const char* cls = node.attribute("class").value(); *cls) ApplyStyleClass(U16(cls));
  ApplyXmlAttributes(node, u"class");
  // Text written between the element's tags is its text, as a text attribute would give it
  // (layouts write both forms); blanks around it are the layout's indentation.
  if (!node.attribute("text")) {
    std::string_view own = node.text().get();
    const size_t first = own.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) {
      // With the text "\n  OK \n" the first kept index is 3 and the last is 4, so two characters
      // remain: "OK".
      own = own.substr(first, own.find_last_not_of(" \t\r\n") - first + 1);
      SetAttribute(u"text", U16(own), true);
    }
  }
  OnInitFinished(node);
  return true;
}

void SWindow::ApplyStyleClass(std::u16string_view name) {
  IKitServices* app = KitServices();
  pugi::xml_node style = app ? app->GetStyle(name) : SStylePoolMgr::Get().GetStyle(name);
  if (!style) {
    KitLog("style class \"" + U8(name) + "\" not found for <" + U8(GetObjectClass()) + ">");
    return;
  }
  ApplyXmlAttributes(style, u"name");
}

void SWindow::OnInitFinished(pugi::xml_node node) {
  CreateChildren(node);
  RequestRelayout();
}

// Visits descendants level by level, nearest first, and stops when the callback answers true. A
// depth of 1 covers the direct children, 0 covers none and a negative depth has no limit. The
// queue holds plain pointers, so the callback must not add or destroy widgets in the part being
// walked.
bool SWindow::Walk(int depth, const std::function<bool(SWindow*)>& fn) const {
  std::deque<std::pair<const SWindow*, int>> queue{{this, 0}};
  while (!queue.empty()) {
    auto [w, level] = queue.front();
    queue.pop_front();
    if (depth >= 0 && level >= depth) continue;
    for (SWindow* c : w->children_) {
      if (fn(c)) return true;
      queue.emplace_back(c, level + 1);
    }
  }
  return false;
}

SWindow* SWindow::FindChildByName(std::u16string_view name, int depth) const {
  // Without this test an empty name would match the first unnamed widget.
  if (name.empty()) return nullptr;
  SWindow* found = nullptr;
  // The assignment is the second half of the test: a match stores the widget and, being non-null,
  // ends the walk. Of several equal names, the one nearest the top wins.
  Walk(depth, [&](SWindow* w) { return w->name_ == name && (found = w); });
  return found;
}

SWindow* SWindow::FindChildByID(int id, int depth) const {
  SWindow* found = nullptr;
  Walk(depth, [&](SWindow* w) { return w->id_ == id && (found = w); });
  return found;
}

void SWindow::LogFindMiss(const char16_t* cls, std::u16string_view name, int depth) {
  KitLog("FindChildByName2 Failed, no window of class [" + U8(cls) + "] with name of [" + U8(name) +
         "] was found within [" + std::to_string(depth) + "] levels");
}

// --- state

void SWindow::SetVisible(bool visible, bool update) {
  if (visible_ == visible) return;
  // The repaint is asked for while the widget still counts as visible: before the flag falls when
  // hiding, after it rises when showing.
  if (!visible) Invalidate();
  visible_ = visible;
  if (visible) Invalidate();
  if (!visible) {
    if (ISwndContainer* c = GetContainer()) {
      if (c->GetCapture() == swnd_) c->ReleaseCapture();
    }
  }
  if (update || !display_) RequestRelayout();
  // This widget and its subtree learn that they were shown or hidden (WM_SHOWWINDOW).
  SSendMessage(sarnovel::platform::WM_SHOWWINDOW, visible ? 1 : 0);
  Walk(-1, [visible](SWindow* w) {
    w->SSendMessage(sarnovel::platform::WM_SHOWWINDOW, visible ? 1 : 0);
    return false;
  });
}

bool SWindow::IsVisible(bool check_parent) const {
  if (!visible_) return false;
  if (!check_parent) return true;
  for (const SWindow* p = parent_; p; p = p->parent_)
    if (!p->visible_) return false;
  return true;
}

void SWindow::EnableWindow(bool enable, bool update) {
  if (disabled_ == !enable) return;
  const int old = GetState();
  disabled_ = !enable;
  // Clearing both flags keeps a widget disabled in mid-press from coming back looking pushed or
  // hovered.
  if (!enable) pushdown_ = hover_ = false;
  if (update) OnStateChanged(old, GetState());
}

bool SWindow::IsDisabled(bool check_parent) const {
  if (disabled_) return true;
  if (!check_parent) return false;
  for (const SWindow* p = parent_; p; p = p->parent_)
    if (p->disabled_) return true;
  return false;
}

void SWindow::SetCheck(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  Invalidate();
}

// Disabled wins over pushed, and pushed over hover; a disabled ancestor disables the whole
// subtree.
int SWindow::GetState() const {
  if (IsDisabled(true)) return WndState_Disable;
  if (pushdown_) return WndState_PushDown;
  if (hover_) return WndState_Hover;
  return WndState_Normal;
}

void SWindow::ModifyState(bool hover, bool pushdown) {
  const int old = GetState();
  hover_ = hover;
  pushdown_ = pushdown;
  // The flags are stored in any case, but a change is reported only when the resulting state
  // differs. Under a disabled parent both readings are disabled, so nothing is reported.
  if (GetState() != old) OnStateChanged(old, GetState());
}

// --- text

SStringW SWindow::GetTrCtx() const {
  // The nearest widget with a context of its own decides, starting with this one; the host's
  // context is the last resort.
  for (const SWindow* w = this; w; w = w->parent_)
    if (!w->tr_ctx_.empty()) return w->tr_ctx_;
  ISwndContainer* c = GetContainer();
  return c ? c->GetTranslatorContext() : SStringW();
}

SStringW SWindow::GetWindowText(bool raw) const {
  if (raw || text_.empty()) return text_;
  IKitServices* app = KitServices();
  return app ? app->tr(text_, GetTrCtx()) : text_;
}

void SWindow::SetWindowText(std::u16string_view text) {
  text_ = SStringW(text);
  // A new text can change the size only where the width or height wraps the content, so other
  // widgets are just repainted.
  if (width_.mode == kSizeWrapContent || height_.mode == kSizeWrapContent) RequestRelayout();
  Invalidate();
}

SStringW SWindow::GetToolTipText() const {
  if (tip_.empty()) return tip_;
  IKitServices* app = KitServices();
  return app ? app->tr(tip_, GetTrCtx()) : tip_;
}

SwndToolTip SWindow::ToolTipAt(POINT) const { return {swnd_, rect_, GetToolTipText()}; }

// --- events and messages

int SWindow::SubscribeEvent(int event_id, EventHandler handler) {
  const int id = next_subscription_++;
  subscriptions_.push_back({id, event_id, std::move(handler)});
  return id;
}

bool SWindow::UnsubscribeEvent(int subscription) {
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const Subscription& s) { return s.id == subscription; });
  if (it == subscriptions_.end()) return false;
  subscriptions_.erase(it);
  return true;
}

// Runs the sender's subscribers, then those of each ancestor, then the host. A handler that
// answers true raises the handled count but does not stop the event; clearing bubbleUp does.
bool SWindow::FireEvent(EventArgs& e) {
  // A handler may destroy widgets; the sender's handle tells whether it still lives.
  const SWND sender = swnd_;
  // The sender's own subscribers always hear it; bubbleUp only stops it going further.
  for (SWindow* w = this; w && (w == this || e.bubbleUp); w = w->parent_) {
    const std::vector<Subscription> subs = w->subscriptions_;  // handlers may unsubscribe
    const SWND self = w->swnd_;
    for (const Subscription& s : subs) {
      if (s.event != e.id) continue;
      const bool was_bubbling = e.bubbleUp;
      if (s.handler(&e)) ++e.handled;
      // A handler that turns bubbling off also ends the remaining subscribers of its widget. An
      // event that started with bubbling off still reaches every matching subscriber of the
      // sender.
      if (!FromSwnd(self) || (was_bubbling && !e.bubbleUp)) break;
    }
    // Both handles are checked: the loop needs this widget to find the next parent, and later
    // handlers would receive the sender's pointer.
    if (!FromSwnd(self) || !FromSwnd(sender)) return e.handled > 0;
  }
  if (e.bubbleUp) {
    if (ISwndContainer* c = GetContainer()) {
      if (c->OnFireEvent(&e)) ++e.handled;
    }
  }
  return e.handled > 0;
}

bool SWindow::FireCommand() {
  EventCmd e(this);
  return FireEvent(e);
}

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL* handled) {
  // A handler may send this widget another message before it returns, so the outer flag is saved
  // here and put back afterwards. The flag starts as true, and a message counts as taken only if
  // it is still true at the end.
  const bool outer = msg_handled_;
  msg_handled_ = true;
  LRESULT result = 0;
  const SWND self = swnd_;
  const bool processed = ProcessSwndMessage(msg, wparam, lparam, result);
  // A handler may destroy the widget (a click that replaces the page it sits on).
  if (FromSwnd(self) != this) {
    if (handled) *handled = processed ? 1 : 0;
    return result;
  }
  const bool took = processed && msg_handled_;
  msg_handled_ = outer;
  if (handled) *handled = took ? 1 : 0;
  return result;
}

// The last stop for messages that derived classes pass on, as SButton does; false tells the sender
// that the message was not taken.
bool SWindow::ProcessSwndMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  using namespace sarnovel::platform;
  result = 0;
  switch (msg) {
    case UM_SETSCALE:
      OnScaleChanged(static_cast<int>(wparam));
      return true;
    case WM_LBUTTONDOWN:
      OnLButtonDown({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    default:
      return false;
  }
}

// The host runs the timer and receives the widget's handle along with the id. A widget outside any
// container gets false.
bool SWindow::SetTimer(UINT id, UINT elapse) {
  ISwndContainer* c = GetContainer();
  return c && c->SetWidgetTimer(swnd_, id, elapse);
}

bool SWindow::KillTimer(UINT id) {
  ISwndContainer* c = GetContainer();
  return c && c->KillWidgetTimer(swnd_, id);
}

}  // namespace SOUI
