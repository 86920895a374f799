/*
 * Checks autostart entries, shortcuts, kernel version parsing, architecture codes, path copying,
 * the Windows 10 question and the online check against fixed inputs. The fixture and the hive test
 * redirect configuration into a temporary tree, so entries are written there, then read back as
 * exact text and handed to desktop-file-validate, which must be installed. The system information
 * tests feed in made-up machine names, registry hives and route tables wherever the answer would
 * otherwise depend on the host. Several tests reuse one file or entry name for case after case, so
 * they also cover replacing earlier content.
 */
#include "app/foundation/os_helpers/system_utils.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "app/foundation/system/sys_info.h"
#include "platform/sys/registry_test_util.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using namespace platform;

using platform::testing::U16;

// desktop-file-validate's verdict: "" when the file passes, else its complaints.
std::string Validate(const std::string& path) {
  // The single quotes keep a path with blanks together as one shell argument, and 2>&1 sends the
  // validator's standard error into the same pipe.
  FILE* p = ::popen(("desktop-file-validate '" + path + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose gives the wait status rather than the plain exit code, so on Linux an exit with 1 shows
  // up as "rc 256". A failed popen gives -1 and so never counts as a pass.
  const int rc = p ? ::pclose(p) : -1;
  // Output is returned even on success, so a warning from a validator that exits with 0 still
  // fails a comparison with "".
  return rc == 0 ? out : "rc " + std::to_string(rc) + ": " + out;
}

using platform::testing::Exists;

class SystemUtilsTest : public ::testing::Test {
 protected:
  std::string Autostart(const std::string& name) { return roots_.tree().Path("config/autostart/" + name + ".desktop"); }
  RegistryFixtureRoots roots_;  // points the configuration home into a temporary tree
};

TEST_F(SystemUtilsTest, AutostartEntries) {
  EXPECT_FALSE(HasAutoRunEntry(u"Brevalo"));
  const std::u16string command = u"\"/opt/brevalo dir/brevalo\" /autorun 50%";
  EXPECT_TRUE(SetAutoRunEntry(true, u"Brevalo", command));
  EXPECT_TRUE(HasAutoRunEntry(u"Brevalo"));
  EXPECT_EQ(Validate(Autostart("Brevalo")), "");
  // The comparison covers the whole file. The quoted program path stays as given, while 50%
  // becomes 50%% because a single percent sign starts a field code in an Exec line.
  EXPECT_EQ(TempTree::Read(Autostart("Brevalo")),
            "[Desktop Entry]\nType=Application\nName=Brevalo\nExec=\"/opt/brevalo dir/brevalo\" /autorun 50%%\n"
            "X-GNOME-Autostart-enabled=true\n");

  // 600 UTF-16 units are 1200 bytes, more than a 1024-byte read.
  EXPECT_TRUE(SetAutoRunEntry(true, u"Long", u"/bin/" + std::u16string(595, u'x')));
  // Writing the long command succeeds, yet the entry is not reported as present, because the query
  // reads at most 1024 bytes.
  EXPECT_FALSE(HasAutoRunEntry(u"Long"));
  // The boundary case: 5 + 507 = 512 units, which is exactly 1024 bytes and still counts as
  // present.
  EXPECT_TRUE(SetAutoRunEntry(true, u"Fits", u"/bin/" + std::u16string(507, u'x')));
  EXPECT_TRUE(HasAutoRunEntry(u"Fits"));

  EXPECT_TRUE(SetAutoRunEntry(false, u"Brevalo", u""));
  EXPECT_FALSE(Exists(Autostart("Brevalo")));
  EXPECT_TRUE(SetAutoRunEntry(false, u"Brevalo", u""));  // not there: still true

  // An empty name, a name with a slash and ".." must be refused by setting, removing and querying
  // alike, since the name becomes part of a file path.
  for (const std::u16string bad : {u"", u"../escape", u"a/b", u".."}) {
    EXPECT_FALSE(SetAutoRunEntry(true, bad, u"/bin/true"));
    EXPECT_FALSE(SetAutoRunEntry(false, bad, u""));
    EXPECT_FALSE(HasAutoRunEntry(bad));
  }
  // Seen from config/autostart, "../escape" would land here, one folder up.
  EXPECT_FALSE(Exists(roots_.tree().Path("config/escape.desktop")));
}

// Every argument holding a character the format reserves is quoted, and each entry passes the
// validator; quoted parts of the command keep their meaning.
TEST_F(SystemUtilsTest, AutostartCommandsAreQuotedAsTheFormatSays) {
  // The exec texts are raw strings, so both backslashes in "\\$HOME" really are in the file. The
  // format removes escapes twice: the rule for string values turns \\$ into \$, then the quoting
  // rule of Exec turns \$ into $. Quotes go around the whole argument, as in "--name=it's", not
  // just around the reserved character.
  struct Case {
    const char* name;
    std::u16string command;
    std::string exec;  // the Exec line as written in the file
  } cases[] = {
      {"dollar", u"/opt/app $HOME", R"(/opt/app "\\$HOME")"},
      {"backquote", u"/opt/app `id`", R"(/opt/app "\\`id\\`")"},
      {"semicolon", u"/opt/app a;b", R"(/opt/app "a;b")"},
      {"ampersand", u"/opt/app a&b /x", R"(/opt/app "a&b" /x)"},
      {"single quote", u"/opt/app --name=it's", R"(/opt/app "--name=it's")"},
      {"quoted part kept", u"\"/opt/my app/run\" $x", R"("/opt/my app/run" "\\$x")"},
      {"escaped quote inside quotes", u"/opt/app \"say \\\"hi\\\"\"", R"(/opt/app "say \\"hi\\"")"},
      {"blanks collapse", u"  /opt/app   a  ", "/opt/app a"},
      {"percent", u"/opt/app 5%", "/opt/app 5%%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the same entry name, so from the second one on this also replaces an
    // existing file, and the exact comparison below would show anything left over from a longer
    // one.
    ASSERT_TRUE(SetAutoRunEntry(true, u"Quoted", c.command));
    EXPECT_EQ(Validate(Autostart("Quoted")), "");
    EXPECT_EQ(TempTree::Read(Autostart("Quoted")),
              "[Desktop Entry]\nType=Application\nName=Quoted\nExec=" + c.exec + "\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_TRUE(HasAutoRunEntry(u"Quoted"));
  }
  // A shortcut's arguments follow the same rules.
  const std::string folder = roots_.tree().Path("desk");
  // The path asked for ends in .lnk, but the launcher is written as App.desktop, which is what the
  // validator gets.
  ASSERT_TRUE(CreateShortcut(U16(folder + "/App.lnk"), u"/opt/app", u"--user=$USER a;b", u"", u"", 0));
  EXPECT_EQ(Validate(folder + "/App.desktop"), "");
}

TEST_F(SystemUtilsTest, WritesIntoFoldersNobodyMayWriteFail) {
  // Mode 0755 lets other users enter and read but not write. The tree's root and config folder get
  // the same mode, so the calls below fail for lack of write permission and not because the path
  // cannot be reached.
  const std::string locked = roots_.tree().Folder("locked", 0755);
  ::chmod(roots_.tree().root().c_str(), 0755);
  ::chmod((roots_.tree().Path("config")).c_str(), 0755);
  // Removing an entry that does not exist returns true, so "Kept" has to be there for the removal
  // below to be able to fail. This call also comes before the chmod of the autostart folder it
  // writes into.
  ASSERT_TRUE(SetAutoRunEntry(true, u"Kept", u"/bin/true"));
  ::chmod((roots_.tree().Path("config/autostart")).c_str(), 0755);
  // The lambda only builds a string, one digit per call, and leaves the expectations to the code
  // after it.
  const std::string report = platform::testing::ReportAsNobody([&] {
    return std::to_string(SetAutoRunEntry(true, u"Other", u"/bin/true")) +
           std::to_string(SetAutoRunEntry(false, u"Kept", u"")) +
           std::to_string(CreateShortcut(U16(locked + "/App.lnk"), u"/bin/true", u"", u"", u"", 0)) +
           std::to_string(CreateShortcut(U16(locked + "/new/App.lnk"), u"/bin/true", u"", u"", u"", 0));
  });
  // In order: adding an entry, removing one, a shortcut in the locked folder, and a shortcut in a
  // subfolder that would first have to be created there.
  EXPECT_EQ(report, "0000");
  // The return values alone are not enough: the failed removal must leave its file, and the failed
  // writes must leave none behind.
  EXPECT_TRUE(Exists(Autostart("Kept")));
  EXPECT_FALSE(Exists(Autostart("Other")));
  EXPECT_FALSE(Exists(locked + "/App.desktop"));
}

TEST_F(SystemUtilsTest, ShortcutsAreValidLaunchers) {
  const std::string folder = roots_.tree().Path("desk/sub");
  ASSERT_TRUE(CreateShortcut(U16(folder + "/Brevalo 清理.lnk"), u"/opt/my apps/brevalo", u"/from=shortcut",
                             u"Cleans the disk", u"/opt/my apps/brevalo.png", 3));
  const std::string link = folder + "/Brevalo 清理.desktop";
  EXPECT_EQ(Validate(link), "");
  // Name comes from the file name without its extension, and Path is the shortcut's folder, not
  // the program's. The blank in the program path needs quotes in Exec only, as Path and Icon take
  // the rest of the line as one value. The last argument, 3, leaves no trace in the file.
  EXPECT_EQ(TempTree::Read(link),
            "[Desktop Entry]\nType=Application\nName=Brevalo 清理\nComment=Cleans the disk\n"
            "Exec=\"/opt/my apps/brevalo\" /from=shortcut\nPath=" +
                folder + "\nIcon=/opt/my apps/brevalo.png\n");
  // A path that already ends in .desktop keeps its name.
  ASSERT_TRUE(CreateShortcut(U16(folder + "/plain.desktop"), u"/bin/true", u"", u"", u"", 0));
  EXPECT_EQ(Validate(folder + "/plain.desktop"), "");
  EXPECT_FALSE(CreateShortcut(u"relative.lnk", u"/bin/true", u"", u"", u"", 0));
}

TEST(SystemInfoTest, VersionsAndArchitecture) {
  struct Case {
    const char* release;
    FileVersion version;
  };
  // Up to four dotted numbers are read and absent ones are 0. Parsing ends at the first other
  // character, so the 18 in "6.1.0-18-amd64" does not become a fourth part, and "x6.1" yields
  // nothing but zeros.
  const Case cases[] = {
      {"6.1.0-18-amd64", {6, 1, 0, 0}},
      {"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153, 1}},
      {"10.0.19041.1", {10, 0, 19041, 1}},
      {"", {0, 0, 0, 0}},
      {"x6.1", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseKernelRelease(c.release), c.version) << c.release;
  const FileVersion* kernel = GetKernelFileVersion();
  // Compares addresses, not contents: a repeated call must return the same record.
  EXPECT_EQ(kernel, GetKernelFileVersion());
  EXPECT_GT(kernel->major, 0u);
  EXPECT_EQ(GetFileVersion(u"/bin/sh"), FileVersion());
  EXPECT_FALSE(HasD3DCompiler());
  EXPECT_FALSE(IsD3DCompilerUsable());
  EXPECT_FALSE(IsWow64());
  EXPECT_EQ(ShutdownSystem(3, false), 0u);
  EXPECT_EQ(ShutdownSystem(1, true), 0u);
  EXPECT_FALSE(EnableShutdownPrivilege());

  struct Arch {
    const char* machine;
    uint32_t code;
  };
  for (const Arch& a : {Arch{"x86_64", 1}, Arch{"i686", 0}, Arch{"aarch64", 3}, Arch{"riscv64", 4}}) {
    const std::string machine = a.machine;
    // The machine name is injected, so the expected codes hold on whatever processor runs the
    // test.
    const SysInfoSource system([machine] { return machine; });
    EXPECT_EQ(GetNativeArchitecture(system), a.code) << a.machine;
  }

  char16_t buf[260];
  EXPECT_EQ(CopyMaxPath(buf, u"short"), 0);
  EXPECT_EQ(std::u16string(buf), u"short");
  // The buffer holds 260 units, so 259 characters and the terminator just fit, and 260 characters
  // are one too many.
  const std::u16string fits(259, u'a'), too_long(260, u'a');
  EXPECT_EQ(CopyMaxPath(buf, fits.c_str()), 0);
  EXPECT_EQ(std::u16string(buf), fits);
  // Text that is too long is not cut short: the call returns an error code and leaves an empty
  // string in place of the earlier content.
  EXPECT_EQ(CopyMaxPath(buf, too_long.c_str()), 34);
  EXPECT_EQ(buf[0], u'\0');
  EXPECT_EQ(CopyMaxPath(buf, nullptr), 22);
}

TEST(SystemInfoTest, Windows10FromTheMachineHive) {
  RegistryFixtureRoots roots;
  EXPECT_FALSE(IsWindows10OrLater());  // no hive
  struct Case {
    std::vector<RegistryValue> values;
    bool ten;
  };
  const DWORD ten = 10, six = 6;
  // The numeric major version wins over the text: 6 together with "10.0" is not Windows 10. The
  // text decides only when the number is absent, and with neither value the answer is false.
  const Case cases[] = {
      {{{u"CurrentMajorVersionNumber", REG_DWORD, std::string(reinterpret_cast<const char*>(&ten), 4)}}, true},
      {{{u"CurrentMajorVersionNumber", REG_DWORD, std::string(reinterpret_cast<const char*>(&six), 4)},
        {u"CurrentVersion", REG_SZ, Utf16Bytes(u"10.0")}},
       false},
      {{{u"CurrentVersion", REG_SZ, Utf16Bytes(u"10.0")}}, true},
      {{{u"CurrentVersion", REG_SZ, Utf16Bytes(u"6.3")}}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // A fresh root for each case keeps values of the previous case out of the hive.
    RegistryKey root;
    RegistryKey& k = AddKeyPath(root, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    for (const auto& v : c.values) k.SetValue(v.name, v.type, v.data);
    roots.WriteMachineHive(root);
    // The expected answer changes within one process, so it must follow the hive as it is now and
    // not a result remembered from an earlier call.
    EXPECT_EQ(IsWindows10OrLater(), c.ten);
  }
}

TEST(SystemInfoTest, OnlineMeansADefaultRoute) {
  TempTree tree;
  const std::string v4_header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Destination and mask are both zero, which matches every address; the local row below has a
  // nonzero mask and covers just its own subnet.
  const std::string v4_default = v4_header + "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string v4_local = v4_header + "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  // This row has a zero-length prefix too, but it belongs to the loopback device, so the prefix
  // alone must not count as being online.
  const std::string v6_lo_reject =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
  const std::string v6_default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00450003 eth0\n";
  struct Case {
    std::string v4, v6;
    bool online;
  };
  const Case cases[] = {
      {v4_default, "", true},
      {v4_local, v6_lo_reject, false},
      {v4_local, v6_default, true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const RouteTables tables{tree.Write("route", c.v4), tree.Write("ipv6_route", c.v6)};
    // 99 is neither expected result, so finding 0 afterwards proves that the flags are written on
    // the offline path as well.
    uint32_t flags = 99;
    EXPECT_EQ(IsInternetConnected(&flags, tables), c.online);
    EXPECT_EQ(flags, c.online ? 2u : 0u);
    EXPECT_EQ(IsInternetConnected(nullptr, tables), c.online);
  }
}

}  // namespace
}  // namespace sarnovel
