/*
 * Checks the folder table against inputs the tests control. A temporary tree holds a
 * user-dirs.dirs file, a FolderInputs names the home and XDG directories, and a ScopedFolders puts
 * those inputs in force for the lookups that follow it. One test covers configured folders, the
 * other the defaults with a home alone and then with nothing.
 */
#include "app/foundation/system/special_folder.h"

#include <gtest/gtest.h>

#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using platform::FolderInputs;
using platform::testing::ScopedFolders;
using platform::testing::TempTree;

class SpecialFolderTest : public ::testing::Test {
 protected:
  TempTree tree_;
};

TEST_F(SpecialFolderTest, FoldersFromUserDirsAndXdgHomes) {
  tree_.Folder("config");
  // The lines cover a non-ASCII name, a trailing '/', an absolute path, a relative path, escaped
  // quotes and a key given twice. XDG_TEMPLATES_DIR is left out, and no row below asks for it.
  tree_.Write("config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/\xE4\xB8\x8B\xE8\xBD\xBD/\"\n"
              "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
              "XDG_MUSIC_DIR=\"Music relative\"\n"
              "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/old\"\n"
              "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
  FolderInputs in;
  in.home = "/home/u";
  in.xdg_config_home = tree_.Path("config");
  in.xdg_data_home = "/data/share";
  const ScopedFolders folders(in);
  // The temporary tree's location is known only at run time, so the expected text is built from it
  // instead of being written out in the rows.
  const std::u16string config = platform::Utf8ToUtf16Lossless(tree_.Path("config")) + u"/";
  struct Row {
    int id;
    std::u16string expect;
  } rows[] = {
      {CSIDL_DESKTOP, u"/home/u/\u684c\u9762/"},
      {CSIDL_DESKTOPDIRECTORY, u"/home/u/\u684c\u9762/"},
      {CSIDL_PERSONAL, u"/srv/docs/"},
      {CSIDL_MYMUSIC, u"/home/u/Music/"},  // a relative line is ignored
      {CSIDL_MYPICTURES, u"/home/u/My \"Pics\"/"},
      {CSIDL_MYVIDEO, u"/home/u/Films/"},  // the last line wins
      {CSIDL_PROFILE, u"/home/u/"},
      {CSIDL_APPDATA, config},
      {CSIDL_COMMON_APPDATA, config},
      {CSIDL_LOCAL_APPDATA, u"/data/share/"},
      {CSIDL_PROGRAMS, u"/data/share/applications/"},
      {CSIDL_FONTS, u"/data/share/fonts/"},
      {CSIDL_STARTUP, config + u"autostart/"},
      {CSIDL_COMMON_PROGRAMS, u"/usr/share/applications/"},
      {CSIDL_WINDOWS, u""},
      {CSIDL_PROGRAM_FILES, u""},
      {CSIDL_FAVORITES, u""},
      {CSIDL_RECENT, u""},
      {CSIDL_COMMON_DESKTOPDIRECTORY, u""},
      {999, u""},
  };
  for (const Row& row : rows) {
    // Adds the id to a failure message, since the rows share one assertion.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(row.expect, CSysSpecialFolder::GetFolderPath(row.id));
  }
  // The configured line ends with '/', yet the expected text does not: the separator is dropped
  // before the path gets here.
  EXPECT_EQ(u"/home/u/\u4e0b\u8f7d", CSysSpecialFolder::GetDownloadsPath());
  EXPECT_EQ(u"/srv/docs/", CSysSpecialFolder::GetDocumentsPath());
  EXPECT_EQ(config, CSysSpecialFolder::GetCommonAppDataPath());
}

TEST_F(SpecialFolderTest, DefaultsWithHomeAloneAndNothing) {
  FolderInputs in;
  // The trailing '/' is deliberate input: the expectations below fail if joining a folder name
  // doubles it.
  in.home = "/home/u/";
  const ScopedFolders home_alone(in);
  EXPECT_EQ(u"/home/u/Downloads", CSysSpecialFolder::GetDownloadsPath());
  // The final '/' shows that the answer came through CSIDL_PERSONAL, because the profile fallback
  // in GetDocumentsPath adds none.
  EXPECT_EQ(u"/home/u/Documents/", CSysSpecialFolder::GetDocumentsPath());
  EXPECT_EQ(u"/home/u/Desktop/", CSysSpecialFolder::GetDesktopPath());
  EXPECT_EQ(u"/home/u/.config/", CSysSpecialFolder::GetCommonAppDataPath());
  EXPECT_EQ(u"/home/u/.local/share/", CSysSpecialFolder::GetFolderPath(CSIDL_LOCAL_APPDATA));
  EXPECT_EQ(u"/home/u/", CSysSpecialFolder::GetProfilePath());

  {
    // Empty inputs take over inside this block, so folders that derive from a home or an XDG
    // directory come back empty. The common programs folder is a fixed path and still answers.
    const ScopedFolders nothing(FolderInputs{});
    EXPECT_EQ(u"", CSysSpecialFolder::GetDownloadsPath());
    EXPECT_EQ(u"", CSysSpecialFolder::GetDocumentsPath());
    EXPECT_EQ(u"", CSysSpecialFolder::GetProfilePath());
    EXPECT_EQ(u"", CSysSpecialFolder::GetAppDataPath());
    EXPECT_EQ(u"/usr/share/applications/", CSysSpecialFolder::GetCommonProgramsPath());
  }
}

}  // namespace
}  // namespace sarnovel
