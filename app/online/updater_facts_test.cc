// The launcher's window-free parts: version order, the updater's options, the tip throttle in a
// real config.ini, and the updater's copy and its checks on real files.
#include "app/online/updater_facts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "app/foundation/base/file_ini.h"
#include "app/online/updater_copy.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel {
namespace {

// A day in 100-ns units: 86400 seconds times ten million. Seven of them equal kTipInterval.
constexpr int64_t kDay = 864000000000LL;

// The rows cover both paths: numeric order, where 10 beats 9 and missing parts count as 0, and the
// fallback to text for letters, empty parts, empty texts and a part of twenty digits.
TEST(UpdaterFactsTest, VersionsCompareAsDottedNumbersElseAsText) {
  struct Row {
    const char16_t* online;
    const char16_t* current;
    bool newer;
  } rows[] = {
      {u"2.0.10", u"2.0.9", true},
      {u"2.0.9", u"2.0.10", false},
      {u"2.0.5", u"2.0.5", false},
      {u"2.1", u"2.0.99", true},
      {u"2.0", u"2.0.0", false},
      {u"2.0.0.1", u"2.0", true},
      {u"10.0", u"9.9", true},
      {u"b", u"a", true},
      {u"2.0.10a", u"2.0.9", false},
      {u"2..1", u"2.0", false},
      {u"", u"", false},
      {u"1.0", u"", true},
      {u"99999999999999999999", u"1", true},
  };
  for (const Row& r : rows) {
    // Narrows each UTF-16 unit to a char, which is enough because the rows are ASCII.
    SCOPED_TRACE(std::string(r.online, r.online + std::char_traits<char16_t>::length(r.online)));
    EXPECT_EQ(IsNewerVersion(r.online, r.current), r.newer);
  }
}

// Checks the two forms of the same switches: one quoted line from Build, and one unquoted string
// per option from UpdaterArguments.
TEST(UpdaterFactsTest, CommandLineIsBuiltInKeyOrderAndEachOptionIsOneArgument) {
  UpdaterFacts facts;
  facts.program_file = u"/opt/brevalo/brevalo";
  facts.config_file = u"/home/u/.config/OvBrevaloTessin/config.ini";
  facts.online_version = u"2.0.10";
  facts.current_version = u"2.0.9";
  facts.version_info = u"2.0.9 (098)";
  facts.force = true;
  CCmdLineParse line;
  // The three numbers are distinct so that a swap shows: 77 must appear as /msghandle, 0 as
  // /wndhandle and 4242 as /ppid.
  UpdaterCommandLine(facts, 77, 0, 4242, u"https://apps.example/", &line);
  EXPECT_EQ(line.Build(),
            u"/appfile=\"/opt/brevalo/brevalo\" /company=\"morvessa\" /curver=\"2.0.9\" /force=\"1\" "
            u"/inipath=\"/home/u/.config/OvBrevaloTessin/config.ini\" /msghandle=\"77\" /olver=\"2.0.10\" "
            u"/oversea=\"1\" /ppid=\"4242\" /urlbasemain=\"https://apps.example/\" /verinfo=\"2.0.9 (098)\" "
            u"/wndhandle=\"0\"");
  // The space in "2.0.9 (098)" needs no quotes here, since each option is already a string of its
  // own.
  EXPECT_EQ(UpdaterArguments(line),
            (std::vector<std::string>{"/appfile=/opt/brevalo/brevalo", "/company=morvessa", "/curver=2.0.9", "/force=1",
                                      "/inipath=/home/u/.config/OvBrevaloTessin/config.ini", "/msghandle=77",
                                      "/olver=2.0.10", "/oversea=1", "/ppid=4242", "/urlbasemain=https://apps.example/",
                                      "/verinfo=2.0.9 (098)", "/wndhandle=0"}));

  // A value that looks like more options stays inside its own argument.
  facts.force = false;
  // The value starts with a quote and holds a complete-looking /force option, while the real force
  // fact is false.
  facts.version_info = u"\"x\" /force=\"1";
  CCmdLineParse other;
  UpdaterCommandLine(facts, 1, 2, 3, u"", &other);
  const std::vector<std::string> args = UpdaterArguments(other);
  // Fatal on a mismatch, because the fixed indexes below would otherwise read past the end or hit
  // another option.
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[3], "/force=0");
  // The leading quote is stripped and the inner ones stay; the text remains part of /verinfo, and
  // /force above is still 0.
  EXPECT_EQ(args[10], "/verinfo=x\" /force=\"1");
}

// Gives each test its own config.ini in a temporary tree. Store and Stored go through CFileIni
// with the same section and key as the code under test, so the tests can plant and read raw texts.
class TipThrottleTest : public ::testing::Test {
 protected:
  std::u16string Ini() const { return tree.Path16("config.ini"); }
  void Store(const std::u16string& text) {
    CFileIni ini;
    ini.SetFile(Ini());
    ini.SetSection(u"APP");
    ASSERT_TRUE(ini.SetString(u"last_tip_update_time", text));
  }
  std::u16string Stored() const {
    CFileIni ini;
    ini.SetFile(Ini());
    ini.SetSection(u"APP");
    // The default "absent" tells a missing key from a stored "0".
    return ini.GetString(u"last_tip_update_time", u"absent");
  }
  platform::testing::TempTree tree;
};

std::u16string Text(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The time is taken once and used for both the stored stamps and the question, so the rows one
// unit apart at the seven-day edge do not depend on how fast the test runs.
TEST_F(TipThrottleTest, ATipWaitsSevenDaysEitherWay) {
  const int64_t now = CurrentFileTime();
  EXPECT_TRUE(MayShowUpdateTip(Ini(), now)) << "no file: no record";
  struct Row {
    const char* name;
    std::u16string stored;
    bool may;
  } rows[] = {
      {"three days ago", Text(now - 3 * kDay), false},
      {"just under seven days", Text(now - 7 * kDay + 1), false},
      {"seven days ago", Text(now - 7 * kDay), true},
      {"eight days in the future", Text(now + 8 * kDay), true},
      {"a day in the future", Text(now + kDay), false},
      {"reset", u"0", true},
      {"not a number", u"soon", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // All rows use the same file; each Store replaces the stamp of the row before.
    Store(r.stored);
    EXPECT_EQ(MayShowUpdateTip(Ini(), now), r.may);
  }
}

TEST_F(TipThrottleTest, StoringWritesNowOrZero) {
  ASSERT_TRUE(StoreTipTime(Ini(), false, 133000000000000000LL));
  EXPECT_EQ(Stored(), u"133000000000000000");
  // One day after the stored stamp is inside the seven days, so the tip is held back; after the
  // reset below the same moment is allowed.
  EXPECT_FALSE(MayShowUpdateTip(Ini(), 133000000000000000LL + kDay));
  ASSERT_TRUE(StoreTipTime(Ini(), true, 133000000000000000LL));
  EXPECT_EQ(Stored(), u"0");
  EXPECT_TRUE(MayShowUpdateTip(Ini(), 133000000000000000LL + kDay));
  // The folder is gone: the write says so, the check reads "no record".
  EXPECT_FALSE(StoreTipTime(tree.Path16("missing/config.ini"), false, 1));
  EXPECT_TRUE(MayShowUpdateTip(tree.Path16("missing/config.ini"), 1));
}

// lstat describes a link itself and not what it points to, which the link case below depends on.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets access and modification time to whole seconds, so files given the same value match in their
// nanoseconds too.
void SetTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Starts with no target, then plants files that differ from the source in one respect at a time,
// then a link, and last provokes two failures.
TEST(UpdaterCopyTest, KeepsOnlyACopyWithTheSameTimeAndContent) {
  platform::testing::TempTree tree;
  const std::string source = tree.Write("program/Kestrup", "new updater");
  const std::string target = tree.Path("config/Kestrup");
  ::mkdir(tree.Path("config").c_str(), 0700);
  // A fixed time in the past: a copy that merely got the time of its writing would not match it.
  SetTime(source, 1700000000);

  ASSERT_TRUE(PlaceUpdaterCopy(source, target));  // no copy yet
  EXPECT_EQ(platform::testing::TempTree::Read(target), "new updater");
  EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1700000000);
  // The mask takes in the setuid, setgid and sticky bits as well, so the mode must be 0700 and
  // nothing more.
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0700u);

  const struct {
    const char* name;
    const char* planted;
    int64_t seconds;
    const char* after;
    bool kept;  // the planted file itself stays (same inode)
  } cases[] = {
      {"same time and content: kept", "new updater", 1700000000, "new updater", true},
      {"another time: overwritten", "new updater", 1600000000, "new updater", false},
      {"same time, other size: overwritten", "#!/bin/sh\necho planted\n", 1700000000, "new updater", false},
      {"same time and size, other bytes: overwritten", "new updatex", 1700000000, "new updater", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(target.c_str());
    tree.Write("config/Kestrup", c.planted);
    SetTime(target, c.seconds);
    // In the first two rows the bytes are the same before and after, so only the inode shows
    // whether the planted file was kept or replaced.
    const ino_t planted_inode = StatOf(target).st_ino;
    ASSERT_TRUE(PlaceUpdaterCopy(source, target));
    EXPECT_EQ(platform::testing::TempTree::Read(target), c.after);
    EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(StatOf(target).st_ino == planted_inode, c.kept);
  }

  // A link in the target's place is replaced, never written through.
  const std::string elsewhere = tree.Write("elsewhere", "untouched");
  ::unlink(target.c_str());
  ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
  ASSERT_TRUE(PlaceUpdaterCopy(source, target));
  // Since StatOf does not follow links, a regular file here proves that the link itself is gone.
  EXPECT_TRUE(S_ISREG(StatOf(target).st_mode));
  EXPECT_EQ(platform::testing::TempTree::Read(elsewhere), "untouched");

  // The first call fails at opening the source, the second because the target's folder does not
  // exist; the good target from before must survive both.
  EXPECT_FALSE(PlaceUpdaterCopy(tree.Path("program/missing"), target));
  EXPECT_FALSE(PlaceUpdaterCopy(source, tree.Path("no/such/folder/Kestrup")));
  EXPECT_EQ(platform::testing::TempTree::Read(target), "new updater");
}

// Each refused file departs from the accepted one in one way: a write bit, being a link or a
// folder, or its owner.
TEST(UpdaterCopyTest, OnlyAPrivateRegularFileOfThisUserMayRun) {
  platform::testing::TempTree tree;
  const std::string good = tree.Write("good", "x");
  ::chmod(good.c_str(), 0755);
  const std::string group = tree.Write("group", "x");
  ::chmod(group.c_str(), 0775);
  const std::string others = tree.Write("others", "x");
  ::chmod(others.c_str(), 0757);
  const std::string link = tree.Path("link");
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  ::mkdir(tree.Path("folder").c_str(), 0700);
  EXPECT_EQ(CheckUpdaterFile(good), 0);
  EXPECT_EQ(CheckUpdaterFile(group), EPERM);
  EXPECT_EQ(CheckUpdaterFile(others), EPERM);
  // The link leads to the accepted file, so the refusal can come only from its being a link.
  EXPECT_EQ(CheckUpdaterFile(link), EPERM);
  // A folder can be opened for reading, so it is the file type test that refuses it, not the open.
  EXPECT_EQ(CheckUpdaterFile(tree.Path("folder")), EPERM);
  EXPECT_EQ(CheckUpdaterFile(tree.Path("missing")), ENOENT);
  // Giving a file to another user normally needs root, so this part is skipped for other users.
  // The mode stays acceptable, which leaves the owner as the reason.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(good.c_str(), 65534, 65534), 0);
    EXPECT_EQ(CheckUpdaterFile(good), EPERM) << "another user's file";
  }
}

}  // namespace
}  // namespace sarnovel
