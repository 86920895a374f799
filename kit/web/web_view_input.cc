/*
 * Turns mouse, wheel and key input into actions on the main page, and runs the calls that page
 * scripts make into the program. Input finds an action index in the main layout, and Activate
 * either runs its onclick as a script or opens its link. A script is one call, parsed, logged,
 * checked for bound names and then evaluated from its arguments outwards, with strings and
 * integers kept in the view's slot pool.
 */
#include <algorithm>

#include "kit/web/web_view.h"
#include "kit/web/wke_text.h"

namespace kit_web {
namespace {

constexpr unsigned kMouseMove = 0x0200, kLButtonDown = 0x0201, kLButtonUp = 0x0202;
constexpr unsigned kReturnKey = 0x0D;
constexpr int kWheelStepPx = 48;  // CSS pixels per notch of 120

}  // namespace

bool WebView::MouseEvent(unsigned message, int x, int y) {
  // View coordinates become page coordinates by adding the scroll offset.
  const int action = main_.layout.ActionAt(POINT{x, y + scroll_y_});
  switch (message) {
    case kMouseMove:
      hover_action_ = action;
      return action >= 0;
    case kLButtonDown:
      pressed_action_ = action;
      focus_action_ = action;
      return action >= 0;
    case kLButtonUp: {
      // A click needs press and release on the same action; letting go elsewhere cancels it.
      const bool click = action >= 0 && action == pressed_action_;
      pressed_action_ = -1;
      if (click) Activate(action);
      return click;
    }
    default:
      return false;
  }
}

bool WebView::Wheel(int delta) {
  const int step = kWheelStepPx * Engine::Get().dpi_percent / 100;
  const int max_scroll = std::max(0, static_cast<int>(main_.layout.LaidSize().cy) - height_);
  // At 150 percent a step is 72 pixels, so a delta of -120 moves 72 down and -60 moves 36, within
  // the page's ends.
  const int next = std::clamp(scroll_y_ - delta * step / 120, 0, max_scroll);
  if (next == scroll_y_) return false;
  scroll_y_ = next;
  Repaint();
  return true;
}

bool WebView::KeyDown(unsigned key) {
  if (key != kReturnKey || focus_action_ < 0) return false;
  Activate(focus_action_);
  return true;
}

void WebView::Activate(int index) {
  if (index < 0 || static_cast<size_t>(index) >= main_.doc.actions.size()) return;
  const Action action = main_.doc.actions[static_cast<size_t>(index)];
  if (!action.onclick.empty()) {
    RunScript(FromUtf8(action.onclick));
    return;
  }
  if (action.href.empty()) return;
  const std::string url = ResolveUrl(main_.url, action.href);
  // This test must come before both ways of opening, since LoadUrl and the Navigate below pass
  // local_ok as true.
  if (!MayOpen(url)) return;
  if (action.target == "_blank") {
    if (!on_create_view.fn) return;
    wkeStringRecord text{ToWide(FromUtf8(url))};
    wkeWebView target =
        on_create_view.fn(handle(), on_create_view.param, WKE_NAVIGATION_TYPE_LINKCLICK, &text, nullptr);
    if (target != nullptr) From(target)->LoadUrl(url);
    return;
  }
  StartLoad([this, url] { Navigate(url, WKE_NAVIGATION_TYPE_LINKCLICK, 0, true); });
}

// Checks the whole call tree before anything runs, so f(g()) with g unbound does not run f or g.
bool WebView::NamesBound(const Call& call) const {
  if (!Engine::Get().functions.contains(call.name)) return false;
  for (const CallArg& arg : call.args)
    if (const auto* nested = std::get_if<std::shared_ptr<Call>>(&arg))
      if (!NamesBound(**nested)) return false;
  return true;
}

jsValue WebView::RunScript(std::u32string_view text) {
  // A bound function may run another script. Clearing the pool only at depth 0 keeps the outer
  // call's values alive.
  if (script_depth_ == 0) slots_.clear();
  ParsedScript parsed = ParseCall(text);
  if (!parsed.call) {
    Record("error: " + parsed.error);
    return 0;
  }
  // Logged before the name check, so calls to unbound names show up too.
  Record(DescribeCall(*parsed.call));
  if (!NamesBound(*parsed.call)) return 0;
  ++script_depth_;
  jsValue result = Evaluate(*parsed.call);
  --script_depth_;
  return result;
}

void WebView::Record(std::string line) {
  if (line.size() > kScriptLogLineBytes) line.resize(kScriptLogLineBytes);
  script_log_.push_back(std::move(line));
  while (script_log_.size() > kScriptLogLines) script_log_.pop_front();
}

jsValue WebView::Evaluate(const Call& call) {
  ExecState es;
  es.view = this;
  for (const CallArg& arg : call.args) {
    if (std::holds_alternative<Null>(arg)) {
      es.args.push_back(kNull);
    } else if (const bool* b = std::get_if<bool>(&arg)) {
      es.args.push_back(*b ? kTrue : kFalse);
    } else if (const int32_t* i = std::get_if<int32_t>(&arg)) {
      es.args.push_back(AddSlot(JsSlot{JsSlot::kInt, {}, *i, {}, {}}));
    } else if (const auto* s = std::get_if<std::u32string>(&arg)) {
      es.args.push_back(AddSlot(JsSlot{JsSlot::kString, *s, 0, {}, {}}));
    } else {
      es.args.push_back(Evaluate(*std::get<std::shared_ptr<Call>>(arg)));
    }
  }
  // The function may have been unbound by an inner call.
  auto it = Engine::Get().functions.find(call.name);
  if (it == Engine::Get().functions.end()) return 0;
  // Copied, because the function may unbind its own name while it runs.
  const Engine::Bound bound = it->second;
  auto* state = reinterpret_cast<jsExecState>(&es);
  return bound.with_param ? bound.with_param(state, bound.param) : bound.plain(state);
}

jsValue WebView::AddSlot(JsSlot slot) {
  // Appending to a deque leaves references valid, so pointers from Slot survive later additions.
  // The third slot is returned as kSlotTag | 2.
  slots_.push_back(std::move(slot));
  return kSlotTag | static_cast<jsValue>(slots_.size() - 1);
}

const JsSlot* WebView::Slot(jsValue value) const {
  if ((value & kSlotTag) == 0) return nullptr;
  const size_t index = static_cast<size_t>(value & (kSlotTag - 1));
  return index < slots_.size() ? &slots_[index] : nullptr;
}

}  // namespace kit_web
