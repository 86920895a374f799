#include "kit/x11/x11_widget_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

void AddLines(const SWindow& w, const std::string& title, int origin_x, int origin_y, bool host_enabled,
              bool with_texts, std::string& out) {
  if (!w.IsVisible(false)) return;  // nothing below a hidden widget shows either
  const RECT r = w.GetWindowRect();
  if (!w.GetName().empty() && r.right > r.left && r.bottom > r.top) {
    out += title + "\t" + OneLine(w.GetName()) + "\t" + std::to_string(origin_x + r.left) + "\t" +
           std::to_string(origin_y + r.top) + "\t" + std::to_string(origin_x + r.right) + "\t" +
           std::to_string(origin_y + r.bottom) + "\t" + (host_enabled && !w.IsDisabled(true) ? "1" : "0");
    // Appended, not "\t" + text: g++ 12 reports that insertion at the front as an overlapping copy.
    if (with_texts) {
      out += '\t';
      out += OneLine(w.GetWindowText());
    }
    out += '\n';
  }
  for (const SWindow* child : w.GetChildren())
    AddLines(*child, title, origin_x, origin_y, host_enabled, with_texts, out);
}

// The host behind one of the backend's windows: only the kit's host class carries one.
const SHostWnd* HostOf(HWND hwnd) {
  const IKitServices* services = KitServices();
  if (services == nullptr || pw::GetWindowClass(hwnd) != services->GetHostClassName()) {
    return nullptr;
  }
  return reinterpret_cast<const SHostWnd*>(pw::GetWindowLongPtrW(hwnd, pw::GWLP_USERDATA));
}

// The file may take the map when this process creates it now, or when it is a regular file that
// still begins as a map does: a file someone else put there is never replaced.
bool MayWriteMap(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string_view line = kWidgetMapFirstLine;
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    return ::close(fd) == 0 && written;
  }
  if (errno != EEXIST) return false;
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string head(std::string_view(kWidgetMapFirstLine).size(), '\0');
  size_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    for (ssize_t n = 1; n > 0 && got < head.size(); got += size_t(n)) {
      n = ::read(fd, head.data() + got, head.size() - got);
      if (n <= 0) break;
    }
  }
  ::close(fd);
  return got == head.size() && head == kWidgetMapFirstLine;
}

}  // namespace

std::string WidgetMapPathFromEnvironment() {
  const char* path = std::getenv(kWidgetMapVariable);
  return path != nullptr ? path : "";
}

std::string WidgetMapLines(const SHostWnd& host, int origin_x, int origin_y, bool with_texts) {
  std::string out;
  if (host.GetRoot() != nullptr) {
    // A window disabled by its modal dialog takes no click, whatever its widgets' own state.
    const bool host_enabled = host.GetHwnd() == nullptr || pw::IsWindowEnabled(host.GetHwnd());
    AddLines(*host.GetRoot(), OneLine(pw::GetWindowTitle(host.GetHwnd())), origin_x, origin_y, host_enabled, with_texts,
             out);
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
    // Only a window the server shows takes a click: one asked to map waits for its manager to
    // map it (and its frame), and a click before lands on what lies beneath.
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w.xid, &attrs) || attrs.map_state != IsViewable) continue;
    // Where the server shows the window now, frame or not.
    int x = 0, y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(dpy, w.xid, root, 0, 0, &x, &y, &child)) continue;
    text += WidgetMapLines(*host, x, y, with_texts);
  }
  text.insert(0, kWidgetMapFirstLine);
  if (text == widget_map_written) return;  // a repaint that moved nothing writes nothing
  if (!MayWriteMap(widget_map_path)) {
    std::fprintf(stderr, "widget map: %s is not a map of this program; the map is off\n", widget_map_path.c_str());
    widget_map_path.clear();
    return;
  }
  const size_t slash = widget_map_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : widget_map_path.substr(0, slash);
  if (sarnovel::platform::ReplaceFileAtomically(widget_map_path, folder, text, 0644) == 0) widget_map_written = text;
}

}  // namespace SOUI
