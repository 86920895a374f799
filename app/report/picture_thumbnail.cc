/*
 * Decodes an image file into a small picture by feeding it to a GdkPixbufLoader in chunks. Once
 * the loader knows the picture's dimensions it calls OnSizePrepared from within a write, which
 * sets the target size or marks the picture as refused. The read loop looks at that mark after
 * each write and stops early. Any failure on the way ends in a null result.
 */
#include "app/report/picture_thumbnail.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/report/pixbuf_pixels.h"

namespace sarnovel {
namespace {

// Shared by the loader's callback and the read loop: `side` goes in, `refused` comes out.
struct SizePlan {
  int side = 0;
  bool refused = false;
};

void OnSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* plan = static_cast<SizePlan*>(data);
  if (width <= 0 || height <= 0 || width > kMaxThumbnailSourceSide || height > kMaxThumbnailSourceSide) {
    // The decoder cannot be stopped from here; a tiny target keeps its work small.
    plan->refused = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    return;
  }
  // The longer side becomes `side` and the other is rounded to nearest, at least 1. For 1000 × 300
  // at 32, the height is (9600 + 500) / 1000 = 10. Pictures smaller than `side` are enlarged.
  int w = plan->side;
  int h = plan->side;
  if (width >= height) {
    h = std::max(1, static_cast<int>((static_cast<int64_t>(height) * plan->side + width / 2) / width));
  } else {
    w = std::max(1, static_cast<int>((static_cast<int64_t>(width) * plan->side + height / 2) / height));
  }
  gdk_pixbuf_loader_set_size(loader, w, h);
}

// Owns the descriptor and closes it on every return path; copying is deleted because two owners
// would close it twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool IsThumbnailType(std::string_view mime_type) {
  return mime_type == "image/png" || mime_type == "image/jpeg" || mime_type == "image/gif" || mime_type == "image/bmp";
}

std::shared_ptr<const RawIconPixels> LoadPictureThumbnail(const std::string& path, std::string_view mime_type,
                                                          int side) {
  if (side <= 0 || !IsThumbnailType(mime_type)) return nullptr;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat st;
  // Checks the opened descriptor, not the path, so the file tested is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxThumbnailFileBytes) {
    return nullptr;
  }
  // The loader needs a null-terminated string, which a string_view does not promise.
  std::string mime(mime_type);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type(mime.c_str(), nullptr);
  if (!loader) return nullptr;
  SizePlan plan{side, false};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &plan);
  std::vector<guint8> buffer(64 * 1024);
  uint64_t total = 0;
  bool ok = true;
  while (ok) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
    // A file that grows past the limit while it is read is refused as well.
    if (total > kMaxThumbnailFileBytes) ok = false;
    if (ok && !gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(n), nullptr)) ok = false;
    if (plan.refused) ok = false;
  }
  // Close always, so the loader releases its decoder state; a truncated image fails here.
  if (!gdk_pixbuf_loader_close(loader, nullptr)) ok = false;
  std::shared_ptr<const RawIconPixels> pixels;
  // The pixbuf belongs to the loader, so its pixels are taken before the unref below.
  if (ok && !plan.refused) pixels = PixelsFromPixbuf(gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
  return pixels;
}

}  // namespace sarnovel
