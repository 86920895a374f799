// Presenting a window's image: through a shared-memory image (MIT-SHM) when the server attaches one, else XPutImage.
#include "kit/x11/x11_backend_impl.h"

namespace SOUI {

void SX11Backend::Impl::Put(Win& w, RECT r) {
  if (!w.image || !w.mapped) return;
  const int iw = w.image->Width(), ih = w.image->Height();
  const uint32_t* bits = w.image->GetPixelBits();
  r = ClipToImage(r, iw, ih);
  if (!bits || r.right <= r.left) return;
  Visual* visual = w.argb ? argb_visual : DefaultVisual(dpy, screen);
  const int depth = w.argb ? 32 : DefaultDepth(dpy, screen);
  const int rw = r.right - r.left, rh = r.bottom - r.top;
  if (w.argb && !composited) {
    PutComposed(HwndOf(w), w, r);
    return;
  }
  if (shm && PutShm(w, r, bits, iw, ih, visual, depth)) return;
  if (w.argb) {
    XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint32_t*>(bits)),
                                 iw, ih, 32, iw * 4);
    if (!image) return;
    XPutImage(dpy, w.xid, w.gc, image, r.left, r.top, r.left, r.top, rw, rh);
    image->data = nullptr;  // the host owns the pixels
    XDestroyImage(image);
    return;
  }
  // An opaque window has no alpha: what the host left transparent shows the window colour
  // (white), as a plain window's background would.
  opaque_buffer.resize(static_cast<size_t>(rw) * rh);
  for (int y = 0; y < rh; ++y) {
    const uint32_t* src = bits + static_cast<size_t>(r.top + y) * iw + r.left;
    uint32_t* dst = opaque_buffer.data() + static_cast<size_t>(y) * rw;
    for (int x = 0; x < rw; ++x) {
      const uint32_t p = src[x];
      const uint32_t rest = 255 - (p >> 24);
      dst[x] = 0xFF000000 | (p + rest * 0x010101);
    }
  }
  XImage* image =
      XCreateImage(dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(opaque_buffer.data()), rw, rh, 32, rw * 4);
  if (!image) return;
  XPutImage(dpy, w.xid, w.gc, image, 0, 0, r.left, r.top, rw, rh);
  image->data = nullptr;
  XDestroyImage(image);
}

HWND SX11Backend::Impl::HwndOf(const Win& w) const {
  auto it = by_xid.find(w.xid);
  return it == by_xid.end() ? nullptr : it->second;
}

void SX11Backend::Impl::DropShm(Win& w) {
  if (!w.shm_image) return;
  if (w.shm_pending) XSync(dpy, False);
  XShmDetach(dpy, &w.shm);
  XSync(dpy, False);  // the server lets go before the segment does
  shmdt(w.shm.shmaddr);
  w.shm_image->data = nullptr;
  XDestroyImage(w.shm_image);
  w.shm_image = nullptr;
  w.shm_pending = false;
}

bool SX11Backend::Impl::MakeShm(Win& w, Visual* visual, int depth, int iw, int ih) {
  DropShm(w);
  XImage* image = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &w.shm, iw, ih);
  if (!image) return false;
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
  w.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (w.shm.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  w.shm.shmaddr = image->data = static_cast<char*>(shmat(w.shm.shmid, nullptr, 0));
  w.shm.readOnly = False;
  g_x11_last_error = 0;
  const bool attached = image->data != reinterpret_cast<char*>(-1) && XShmAttach(dpy, &w.shm);
  if (attached) XSync(dpy, False);
  shmctl(w.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  if (!attached || g_x11_last_error != 0) {
    if (image->data != reinterpret_cast<char*>(-1)) shmdt(image->data);
    image->data = nullptr;
    XDestroyImage(image);
    shm = false;  // a remote server: plain XPutImage from now on
    return false;
  }
  w.shm_image = image;
  return true;
}

bool SX11Backend::Impl::PutShm(Win& w, const RECT& r, const uint32_t* bits, int iw, int ih, Visual* visual, int depth) {
  if (!w.shm_image || w.shm_image->width != iw || w.shm_image->height != ih || w.shm_image->depth != depth) {
    if (!MakeShm(w, visual, depth, iw, ih)) return false;
  }
  if (w.shm_pending) XSync(dpy, False);  // the server may still read the last image
  const int stride = w.shm_image->bytes_per_line / 4;
  auto* out = reinterpret_cast<uint32_t*>(w.shm_image->data);
  const int rw = r.right - r.left;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t* src = bits + static_cast<size_t>(y) * iw + r.left;
    uint32_t* dst = out + static_cast<size_t>(y) * stride + r.left;
    if (w.argb) {
      std::memcpy(dst, src, static_cast<size_t>(rw) * 4);
    } else {
      for (int x = 0; x < rw; ++x) dst[x] = 0xFF000000 | (src[x] + (255 - (src[x] >> 24)) * 0x010101);
    }
  }
  XShmPutImage(dpy, w.xid, w.gc, w.shm_image, r.left, r.top, r.left, r.top, rw, r.bottom - r.top, True);
  w.shm_pending = true;
  return true;
}

void SX11Backend::Present(HWND hwnd, IBitmap* image, const std::vector<RECT>& dirty, BYTE alpha) {
  Impl& d = *impl_;
  Impl::Win& w = d.wins[hwnd];
  if (image != w.image) {
    if (image) image->AddRef();
    if (w.image) w.image->Release();
    w.image = image;
  }
  const bool alpha_changed = w.alpha != alpha;
  w.alpha = alpha;
  if (!w.xid) return;  // shown later: the first Expose draws it
  if (alpha_changed) d.SetOpacity(w);
  for (const RECT& r : dirty) d.Put(w, r);
  if (!d.widget_map_path.empty()) d.WriteWidgetMap();
  // Last: the map asks the server where the window is, and input read with that reply must
  // still be handled.
  d.AfterRequests();
}

}  // namespace SOUI
