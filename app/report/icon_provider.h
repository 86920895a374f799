// Where file images come from: the desktop (freedesktop icon theme, shared MIME info, picture
// thumbnails) or what a test puts in its place, handed to each loader; and the COM start-up the
// workers go through.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "app/foundation/base/environment.h"
#include "app/report/icon_types.h"

namespace sarnovel {

class FileIconProvider {
 public:
  virtual ~FileIconProvider() = default;
  // The image of the file fitted into side × side (side = the larger of the size and 16): a
  // thumbnail of a picture, else its type's icon. Null when there is none.
  virtual std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view path, int32_t pixel_size) = 0;
  // The small icon of the file's type, 32 × 32, chosen from the name alone. Null when none.
  virtual std::shared_ptr<const RawIconPixels> LoadSmallFileIcon(std::u16string_view path) = 0;
};

// The desktop's images, the icon theme's folders found through `env`, which must outlive it.
std::unique_ptr<FileIconProvider> MakeDesktopFileIconProvider(const Environment& env);
// The desktop's images over the process's own variables and folders, read through an
// environment the provider owns, so a load that outlives its requester and any environment it
// holds stays safe. For owners that hand none of their own (tests, benchmarks).
std::shared_ptr<FileIconProvider> SystemFileIconProvider();

// The COM start-up of a thread that extracts images. There is no COM here: it answers success.
// Loads that start COM themselves take the start-up as an argument, so a test can hand in one
// that fails.
using HRESULT = int32_t;
inline constexpr HRESULT kComOk = 0;
inline constexpr HRESULT kRpcChangedMode = static_cast<HRESULT>(0x80010106u);
inline constexpr uint32_t kComApartmentThreadedNoOle1 = 6;
HRESULT CoInitializeEx(void* reserved, uint32_t flags);
void CoUninitialize();
using ComStartup = HRESULT (*)(void* reserved, uint32_t flags);
// A success code, or the mode clash that leaves an apartment usable.
inline bool IsComReady(HRESULT hr) { return hr >= 0 || hr == kRpcChangedMode; }

}  // namespace sarnovel
