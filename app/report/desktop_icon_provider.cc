// The desktop's file images: types from shared-mime-info by name, icons from the icon theme,
// thumbnails of pictures.
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/report/icon_provider.h"
#include "app/report/icon_theme.h"
#include "app/report/picture_thumbnail.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

constexpr int kSmallIconSide = 32;
constexpr const char* kGenericIcon = "application-x-generic";

std::string BaseName(const std::string& path) {
  // Trailing slashes are not part of the name: "/a/b//" gives end 4 and slash 2, so "b". The root
  // "/" and an empty path both give an empty name.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

// The MIME type the name alone gives; the file is never opened.
std::string GuessType(const std::string& name) {
  gboolean uncertain = FALSE;
  // With no data passed, the guess rests on the name. The returned text is allocated by GLib, so
  // it is copied before g_free.
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  std::string out = type ? type : "application/octet-stream";
  g_free(type);
  return out;
}

// The icon names of a type, specific first, then generic; symbolic ones are skipped later.
std::vector<std::string> IconNames(const std::string& type) {
  std::vector<std::string> names;
  GIcon* icon = g_content_type_get_icon(type.c_str());
  // An icon that is not themed has no names; the list stays empty and ThemeIcon falls back to the
  // generic icon.
  if (icon && G_IS_THEMED_ICON(icon)) {
    const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon));
    for (; list && *list; ++list) names.emplace_back(*list);
  }
  // The name array belongs to the icon, so the names are copied out before this reference is
  // dropped.
  if (icon) g_object_unref(icon);
  return names;
}

std::shared_ptr<const RawIconPixels> ThemeIcon(const Environment& env, std::vector<std::string> names, int side) {
  // Added last, so it ranks behind the names of the type itself and still gives the lookup one
  // name when the list is empty.
  names.emplace_back(kGenericIcon);
  return DecodeIconFile(FindThemeIconFile(env, kReportIconTheme, names, side), side);
}

class DesktopFileIconProvider final : public FileIconProvider {
 public:
  explicit DesktopFileIconProvider(const Environment& env) : env_(env) {}

  std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view path, int32_t pixel_size) override {
    // Sizes below 16, also zero and negative ones, are raised to 16.
    const int side = std::max<int32_t>(pixel_size, 16);
    const std::string file = platform::Utf16ToUtf8Lossless(path);
    if (file.empty()) return nullptr;
    struct stat st;
    std::string type;
    // lstat does not follow links, so a link to a folder is typed by its own name. A path that
    // does not exist also takes the name branch and can still get an icon.
    if (::lstat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      type = "inode/directory";
    } else {
      type = GuessType(BaseName(file));
      if (IsThumbnailType(type)) {
        // A picture without a thumbnail falls through to the icon of its type.
        if (auto thumbnail = LoadPictureThumbnail(file, type, side)) return thumbnail;
      }
    }
    return ThemeIcon(env_, IconNames(type), side);
  }

  std::shared_ptr<const RawIconPixels> LoadSmallFileIcon(std::u16string_view path) override {
    const std::string file = platform::Utf16ToUtf8Lossless(path);
    std::vector<std::string> names;
    // Here the type comes from the name without a look at the disk, so a folder is treated like a
    // file of that name. "image/png" gives "image-x-generic"; a null result leaves only the
    // generic icon.
    gchar* generic = g_content_type_get_generic_icon_name(GuessType(BaseName(file)).c_str());
    if (generic) names.emplace_back(generic);
    g_free(generic);
    return ThemeIcon(env_, std::move(names), kSmallIconSide);
  }

 private:
  // Not owned: the environment must outlive this provider.
  const Environment& env_;
};

}  // namespace

std::shared_ptr<FileIconProvider> SystemFileIconProvider() {
  // Reads through an environment of its own: a load may still run after whoever asked, and
  // that one's environment, are gone.
  class Owning final : public FileIconProvider {
   public:
    std::shared_ptr<const RawIconPixels> LoadShellItemImage(std::u16string_view path, int32_t pixel_size) override {
      return desktop_.LoadShellItemImage(path, pixel_size);
    }
    std::shared_ptr<const RawIconPixels> LoadSmallFileIcon(std::u16string_view path) override {
      return desktop_.LoadSmallFileIcon(path);
    }

   private:
    // Must be declared before desktop_, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    const Environment process_{};
    DesktopFileIconProvider desktop_{process_};
  };
  return std::make_shared<Owning>();
}

std::unique_ptr<FileIconProvider> MakeDesktopFileIconProvider(const Environment& env) {
  return std::make_unique<DesktopFileIconProvider>(env);
}

// Loading icons here needs no COM, so this succeeds at once and CoUninitialize has nothing to
// undo.
HRESULT CoInitializeEx(void*, uint32_t) { return kComOk; }

void CoUninitialize() {}

}  // namespace sarnovel
