/*
 * Turns shell folder ids into Linux directories. FolderOf looks an id up as UTF-8, and
 * GetFolderPath converts the result to UTF-16 and ends it with '/'. The documents path builds on
 * that route, while the downloads path asks for the user directory directly and therefore gets no
 * separator added.
 */
#include "app/foundation/system/special_folder.h"

#include "platform/sys/user_folders.h"
#include "platform/sys/xdg_user_dirs.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

// The folder of an id as UTF-8 without a final '/'; empty when it has no counterpart.
std::string FolderOf(int id) {
  using namespace platform;
  // An unknown root has to stay empty: without this test a missing data home would turn
  // CSIDL_FONTS into the absolute path "/fonts".
  const auto under = [](const std::string& root, const char* rest) {
    return root.empty() ? std::string() : root + rest;
  };
  switch (id) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      return XdgUserDir("DESKTOP");
    case CSIDL_PERSONAL:
      return XdgUserDir("DOCUMENTS");
    case CSIDL_MYMUSIC:
      return XdgUserDir("MUSIC");
    case CSIDL_MYVIDEO:
      return XdgUserDir("VIDEOS");
    case CSIDL_MYPICTURES:
      return XdgUserDir("PICTURES");
    case CSIDL_TEMPLATES:
      return XdgUserDir("TEMPLATES");
    case CSIDL_PROFILE:
      return HomeFolder();
    case CSIDL_APPDATA:
    case CSIDL_COMMON_APPDATA:
      return ConfigHome();
    case CSIDL_LOCAL_APPDATA:
      return DataHome();
    case CSIDL_PROGRAMS:
      return under(DataHome(), "/applications");
    case CSIDL_STARTUP:
      return under(ConfigHome(), "/autostart");
    case CSIDL_FONTS:
      return under(DataHome(), "/fonts");
    case CSIDL_COMMON_PROGRAMS:
      return "/usr/share/applications";
    default:
      return {};  // Windows, Program Files, Favorites, Recent, common desktop ...
  }
}

}  // namespace

std::u16string CSysSpecialFolder::GetFolderPath(int folder_id) {
  std::u16string path = platform::Utf8ToUtf16Lossless(FolderOf(folder_id));
  // An empty path is left alone, because adding '/' would turn "no such folder" into the root
  // directory.
  if (!path.empty() && path.back() != u'/') path.push_back(u'/');
  return path;
}

std::u16string CSysSpecialFolder::GetDocumentsPath() {
  std::u16string path = GetFolderPath(CSIDL_PERSONAL);
  if (!path.empty()) return path;
  // GetFolderPath has already ended the profile path with '/', so the name can follow it directly.
  path = GetFolderPath(CSIDL_PROFILE);
  return path.empty() ? path : path + u"Documents";
}

std::u16string CSysSpecialFolder::GetDownloadsPath() {
  return platform::Utf8ToUtf16Lossless(platform::XdgUserDir("DOWNLOAD"));
}

}  // namespace sarnovel
