/*
 * Runs the loader against module files copied into temporary folders, with the message box
 * replaced by a recorder. The fixture makes one of those folders the program folder and names a
 * marker file that a test module writes as soon as it is loaded, so a refused module can be told
 * from one that was loaded and dropped. The tests cover the load outcomes, the places a module may
 * come from, its owner and modes, and the process-wide instance.
 */
#include "app/foundation/os_helpers/dornquil_dll.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/message_box.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel {
namespace {

using platform::testing::ScopedFolders;
using platform::testing::TempTree;

// Each variant is copied into a temporary program folder under the module's real name.
class DornquilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = tree_.Folder("prog");
    marker_ = tree_.Path("loaded.marker");
    ::setenv("BREVALO_DORNQUIL_MARKER", marker_.c_str(), 1);
    platform::FolderInputs in;
    in.program_folder = prog_;
    folders_.emplace(in);
    // Records each text instead of showing a box, and checks that owner, caption and type are the
    // same for every message.
    platform::SetMessageBoxHandler(
        [this](platform::HWND owner, std::u16string_view text, std::u16string_view caption, platform::UINT type) {
          EXPECT_EQ(owner, nullptr);
          EXPECT_EQ(caption, u"提示");
          EXPECT_EQ(type, platform::MB_SYSTEMMODAL);
          messages_.emplace_back(text);
          return platform::IDOK;
        });
  }
  void TearDown() override {
    // The handler holds this fixture's address, so it must go before the fixture does.
    platform::SetMessageBoxHandler(nullptr);
    ::unsetenv("BREVALO_DORNQUIL_MARKER");
  }
  void Install(const char* module, const std::string& folder) {
    ::system(("cp '" + std::string(module) + "' '" + folder + "/dornquil.dll'").c_str());
  }
  bool Loaded() { return !TempTree::Read(marker_).empty(); }

  TempTree tree_;
  // Optional because its folder is known only in SetUp; declared after tree_, it is destroyed
  // first.
  std::optional<ScopedFolders> folders_;
  std::string prog_, marker_;
  std::vector<std::u16string> messages_;
};

TEST_F(DornquilTest, EachOutcomeShowsItsMessageOnce) {
  struct Case {
    const char* module;
    std::vector<std::u16string> messages;
    bool has_module, has_export, has_interface;
  };
  const Case cases[] = {
      {DORNQUIL_TEST_OK, {}, true, true, true},
      {DORNQUIL_TEST_NO_EXPORT, {u"无法获取导出函数,getBLLDumpCatchMgrExportInterface"}, true, false, false},
      {DORNQUIL_TEST_NULL, {u"函数返回空,getBLLDumpCatchMgrExportInterface"}, true, true, false},
      {nullptr, {u"无法加载DLL,dornquil.dll"}, false, false, false},
  };
  for (const Case& c : cases) {
    ::unlink((prog_ + "/dornquil.dll").c_str());
    // With no module named, the unlink above leaves nothing to find, which gives the
    // missing-module case.
    if (c.module) Install(c.module, prog_);
    messages_.clear();
    CDornquilDll loader;
    EXPECT_EQ(messages_, c.messages) << (c.module ? c.module : "none");
    EXPECT_EQ(loader.module() != nullptr, c.has_module);
    EXPECT_EQ(loader.export_function() != nullptr, c.has_export);
    EXPECT_EQ(loader.interface() != nullptr, c.has_interface);
    if (c.has_interface) {
      EXPECT_EQ(*static_cast<int*>(loader.interface()), 42);
    }
    // Load starts with Unload, so it walks the same steps again and ends the same way.
    EXPECT_EQ(loader.Load(), c.has_interface);
    EXPECT_EQ(messages_.size(), 2 * c.messages.size());  // once more for the second load
    // The destructor leaves the module open, so it is closed here before the next variant takes
    // its name.
    loader.Reset();
    EXPECT_EQ(loader.module(), nullptr);
    EXPECT_EQ(loader.interface(), nullptr);
    EXPECT_TRUE(loader.FreeModule());  // nothing loaded any more
  }
}

TEST_F(DornquilTest, AModulePlantedInTheCurrentFolderIsNeverLoaded) {
  const std::string cwd_dir = tree_.Folder("cwd");
  Install(DORNQUIL_TEST_OK, cwd_dir);
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(cwd_dir.c_str()), 0);
  const char* old_library_path = std::getenv("LD_LIBRARY_PATH");
  // Copied before setenv, which may change the storage getenv returned; the pointer is later only
  // tested for null, to tell unset from empty.
  const std::string saved_library_path = old_library_path ? old_library_path : "";
  ::setenv("LD_LIBRARY_PATH", ".", 1);
  {
    CDornquilDll loader;
    EXPECT_EQ(loader.module(), nullptr);
  }
  platform::FolderInputs relative;
  relative.program_folder = ".";  // not absolute: no module is looked for at all
  {
    const ScopedFolders relative_program(relative);
    CDornquilDll loader;
    EXPECT_EQ(loader.module(), nullptr);
  }
  ::setenv("LD_LIBRARY_PATH", saved_library_path.c_str(), 1);
  if (!old_library_path) ::unsetenv("LD_LIBRARY_PATH");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(messages_, (std::vector<std::u16string>{u"无法加载DLL,dornquil.dll", u"无法加载DLL,dornquil.dll"}));
  // Null pointers alone would not show that no module code ran; the unwritten marker does.
  EXPECT_FALSE(Loaded());
}

// A module someone else could have put or changed in the program folder is never run: it counts
// as missing.
TEST_F(DornquilTest, AModuleOthersCouldHavePlantedIsNeverLoaded) {
  const struct {
    const char* name;
    uid_t owner;
    mode_t module_mode;
    mode_t folder_mode;
  } cases[] = {
      {"owned by nobody", 65534, 0755, 0755},
      {"writable by others", 0, 0757, 0755},
      {"in a folder others can write", 0, 0755, 01777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(marker_.c_str());
    ::unlink((prog_ + "/dornquil.dll").c_str());
    Install(DORNQUIL_TEST_OK, prog_);
    // Giving a file to another owner takes root, so this test has to run as root.
    ASSERT_EQ(::chown((prog_ + "/dornquil.dll").c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod((prog_ + "/dornquil.dll").c_str(), c.module_mode), 0);
    ASSERT_EQ(::chmod(prog_.c_str(), c.folder_mode), 0);
    messages_.clear();
    {
      CDornquilDll loader;
      EXPECT_EQ(loader.module(), nullptr);
      EXPECT_EQ(loader.interface(), nullptr);
    }
    // Restores the mode so that a following case is refused for its own reason only.
    ASSERT_EQ(::chmod(prog_.c_str(), 0755), 0);
    EXPECT_EQ(messages_, std::vector<std::u16string>{u"无法加载DLL,dornquil.dll"});
    EXPECT_FALSE(Loaded()) << "the module's code ran";
  }
}

TEST_F(DornquilTest, TheProcessWideInstance) {
  Install(DORNQUIL_TEST_OK, prog_);
  // The first call builds the shared loader, so the module must be installed before it; a failed
  // first load would not be retried by later calls.
  void* first = GetDumpCatchInterface();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(&DornquilDllInstance(), &DornquilDllInstance());
  EXPECT_EQ(GetDumpCatchInterface(), first);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace sarnovel
