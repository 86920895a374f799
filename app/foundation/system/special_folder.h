// The user's special folders by shell folder id (CSIDL_*), found from the Linux desktop's own
// sources: xdg-user-dirs for Desktop, Documents, Music, Pictures, Videos and Downloads, $HOME
// for the profile, the XDG configuration and data homes for application data. Ids without a
// Linux counterpart give the empty text. The table is in doc/platform.md.
//
// Results are POSIX paths that keep '/' and end with '/', except GetDownloadsPath, which has
// no final separator. Everything reads platform/sys/user_folders.h's inputs.
#pragma once

#include <string>

namespace sarnovel {

inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PROGRAMS = 2;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_FAVORITES = 6;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_RECENT = 8;
inline constexpr int CSIDL_MYMUSIC = 13;
inline constexpr int CSIDL_MYVIDEO = 14;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_FONTS = 20;
inline constexpr int CSIDL_TEMPLATES = 21;
inline constexpr int CSIDL_COMMON_PROGRAMS = 23;
inline constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 25;
inline constexpr int CSIDL_APPDATA = 26;
inline constexpr int CSIDL_LOCAL_APPDATA = 28;
inline constexpr int CSIDL_COMMON_APPDATA = 35;
inline constexpr int CSIDL_WINDOWS = 36;
inline constexpr int CSIDL_PROGRAM_FILES = 38;
inline constexpr int CSIDL_MYPICTURES = 39;
inline constexpr int CSIDL_PROFILE = 40;

class CSysSpecialFolder {
 public:
  virtual ~CSysSpecialFolder() = default;

  static std::u16string GetFolderPath(int folder_id);

  static std::u16string GetDesktopPath() { return GetFolderPath(CSIDL_DESKTOP); }
  static std::u16string GetProgramsPath() { return GetFolderPath(CSIDL_PROGRAMS); }
  static std::u16string GetFavoritesPath() { return GetFolderPath(CSIDL_FAVORITES); }
  static std::u16string GetStartupPath() { return GetFolderPath(CSIDL_STARTUP); }
  static std::u16string GetRecentPath() { return GetFolderPath(CSIDL_RECENT); }
  static std::u16string GetMusicPath() { return GetFolderPath(CSIDL_MYMUSIC); }
  static std::u16string GetVideosPath() { return GetFolderPath(CSIDL_MYVIDEO); }
  static std::u16string GetDesktopDirectoryPath() { return GetFolderPath(CSIDL_DESKTOPDIRECTORY); }
  static std::u16string GetFontsPath() { return GetFolderPath(CSIDL_FONTS); }
  static std::u16string GetCommonProgramsPath() { return GetFolderPath(CSIDL_COMMON_PROGRAMS); }
  static std::u16string GetCommonDesktopPath() { return GetFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY); }
  static std::u16string GetAppDataPath() { return GetFolderPath(CSIDL_APPDATA); }
  static std::u16string GetCommonAppDataPath() { return GetFolderPath(CSIDL_COMMON_APPDATA); }
  static std::u16string GetWindowsPath() { return GetFolderPath(CSIDL_WINDOWS); }
  static std::u16string GetProgramFilesPath() { return GetFolderPath(CSIDL_PROGRAM_FILES); }
  static std::u16string GetPicturesPath() { return GetFolderPath(CSIDL_MYPICTURES); }
  static std::u16string GetProfilePath() { return GetFolderPath(CSIDL_PROFILE); }

  // CSIDL_PERSONAL, else the profile folder followed by "Documents"; empty without both.
  static std::u16string GetDocumentsPath();
  // The download folder without a final separator; empty when unknown.
  static std::u16string GetDownloadsPath();
};

}  // namespace sarnovel
