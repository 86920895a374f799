#include "kit/x11/x11_widget_map.h"

#include <cstdlib>
#include <functional>
#include <string_view>

#include "kit/core/kit_services.h"
#include "kit/x11/x11_backend_impl.h"
#include "platform/sys/atomic_replace.h"

namespace SOUI {
namespace {

std::string OneLine(std::u16string_view text) {
  std::string out = U8(text);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

void AddLines(const SWindow& w, const std::string& title, int origin_x, int origin_y, bool with_texts,
              std::string& out) {
  if (!w.IsVisible(false)) return;  // nothing below a hidden widget shows either
  const RECT r = w.GetWindowRect();
  if (!w.GetName().empty() && r.right > r.left && r.bottom > r.top) {
    out += title + "\t" + OneLine(w.GetName()) + "\t" + std::to_string(origin_x + r.left) + "\t" +
           std::to_string(origin_y + r.top) + "\t" + std::to_string(origin_x + r.right) + "\t" +
           std::to_string(origin_y + r.bottom) + "\t" + (w.IsDisabled(true) ? "0" : "1") +
           (with_texts ? "\t" + OneLine(w.GetWindowText()) : std::string()) + "\n";
  }
  for (const SWindow* child : w.GetChildren()) AddLines(*child, title, origin_x, origin_y, with_texts, out);
}

// The host behind one of the backend's windows: only the kit's host class carries one.
const SHostWnd* HostOf(HWND hwnd) {
  const IKitServices* services = KitServices();
  if (services == nullptr || pw::GetWindowClass(hwnd) != services->GetHostClassName()) {
    return nullptr;
  }
  return reinterpret_cast<const SHostWnd*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
}

}  // namespace

std::string WidgetMapPathFromEnvironment() {
  const char* path = std::getenv(kWidgetMapVariable);
  return path != nullptr ? path : "";
}

std::string WidgetMapLines(const SHostWnd& host, int origin_x, int origin_y, bool with_texts) {
  std::string out;
  if (host.GetRoot() != nullptr) {
    AddLines(*host.GetRoot(), OneLine(pw::GetWindowTitle(host.GetHwnd())), origin_x, origin_y, with_texts, out);
  }
  return out;
}

void SX11Backend::Impl::WriteWidgetMap() {
  std::string text;
  const char* texts = std::getenv(kWidgetMapTextsVariable);
  const bool with_texts = texts != nullptr && std::string_view(texts) == "1";
  for (const auto& [hwnd, w] : wins) {
    const SHostWnd* host = w.mapped && w.xid ? HostOf(hwnd) : nullptr;
    if (host == nullptr) continue;
    // Where the server shows the window now, frame or not.
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(dpy, w.xid, root, 0, 0, &x, &y, &child)) continue;
    text += WidgetMapLines(*host, x, y, with_texts);
  }
  if (text == widget_map_written) return;  // a repaint that moved nothing writes nothing
  const size_t slash = widget_map_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : widget_map_path.substr(0, slash);
  if (sarnovel::platform::ReplaceFileAtomically(widget_map_path, folder, text, 0644) == 0) widget_map_written = text;
}

}  // namespace SOUI
