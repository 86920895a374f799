/*
 * Checks the event log from the text of one line up to the choice of folder. The first tests call
 * the formatter directly; the fixture tests then write real files in a temporary tree, first
 * through the single-folder writer and the rotation call, then through the full write that tries
 * the program folder, the per-user folder and an emergency folder under the temp root. Folders are
 * made to fail by putting a file, a link, a FIFO or missing permissions in their place. The stage
 * names, error numbers and detail prefixes are compared literally, so changing one in the log code
 * means changing it here.
 */
#include "app/foundation/base/diagnostic_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/foundation/base/diagnostic_log_line_matcher_for_test.h"
#include "platform/os/file_time.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;
using platform::testing::U8;

// Each element keeps its line feed, so it can go straight to IsDiagnosticLogLine; an unterminated
// tail becomes a last element of its own ("a\nb" gives "a\n" and "b").
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    lines.push_back(text.substr(start, nl + 1 - start));
    start = nl + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Skips the 9 characters of the opening ' detail="' and drops the last 2, the closing quote and
// the line feed. It therefore expects one whole line; a line without the field gives an empty
// text.
std::string DetailOf(const std::string& line) {
  const auto at = line.find(" detail=\"");
  return at == std::string::npos ? "" : line.substr(at + 9, line.size() - at - 9 - 2);
}

TEST(DiagnosticLogLine, FormatTable) {
  struct Row {
    const char* name;
    int level;
    std::string event, detail;
    std::string want_tail;
  };
  // The literal with \x7f is split before the "d" because a hex escape takes in every hex digit
  // that follows it.
  const Row rows[] = {
      {"info", 0, "process.identity", "product_version=2.0.5",
       " level=INFO event=\"process.identity\" detail=\"product_version=2.0.5\"\n"},
      {"warn", 1, "e", "d", " level=WARN event=\"e\" detail=\"d\"\n"},
      {"error", 2, "e", "", " level=ERROR event=\"e\"\n"},
      {"level 7 is info", 7, "e", "", " level=INFO event=\"e\"\n"},
      {"empty event kept", -1, "", "", " level=INFO event=\"\"\n"},
      {"quote and controls", 0, "say \"hi\"",
       "a\tb\nc\x7f"
       "d",
       " level=INFO event=\"say 'hi'\" detail=\"a b c d\"\n"},
      {"utf-8 untouched", 0, "事件", "Ключ=значение", " level=INFO event=\"事件\" detail=\"Ключ=значение\"\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string line = FormatDiagnosticLogLine(r.level, r.event, r.detail);
    EXPECT_TRUE(IsDiagnosticLogLine(line)) << line;
    const size_t ids = line.find(" pid=");
    const size_t ids_end = line.find(" event=");
    ASSERT_NE(ids, std::string::npos);
    // The timestamp fills the first 23 characters, so this joins " level=..." to " event=..." and
    // leaves out the pid and tid, which differ from run to run.
    EXPECT_EQ(line.substr(23, ids - 23) + line.substr(ids_end), r.want_tail);
    EXPECT_NE(line.find(" pid=" + std::to_string(::getpid()) + " tid="), std::string::npos);
  }
}

TEST(DiagnosticLogLine, FieldsAreCutAt4096Bytes) {
  struct Row {
    size_t in;
    size_t out;
    bool dots;
  };
  // 4096 is the last length kept whole; at 4097 the field becomes 4093 bytes and three dots, so
  // the output is 4096 from there on.
  const Row rows[] = {{4095, 4095, false}, {4096, 4096, false}, {4097, 4096, true}, {5000, 4096, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    const std::string field = SanitizeLogField(std::string(r.in, 'x'));
    EXPECT_EQ(field.size(), r.out);
    EXPECT_EQ(field.ends_with("..."), r.dots);
  }
  // The cut counts bytes and may split a multi-byte character.
  std::string chinese;
  // 1666 characters of 3 bytes are 4998 bytes. The cut at 4093 = 1364 * 3 + 1 keeps one lone byte
  // of the next character.
  for (int i = 0; i < 1666; ++i) chinese += "\xE4\xB8\xAD";
  EXPECT_EQ(SanitizeLogField(chinese), chinese.substr(0, 4093) + "...");
}

TEST(DiagnosticLogLine, TimestampIsLocalThroughTheOffsetSeam) {
  // Five and a half hours in 100 ns ticks; expect_at adds the same offset in seconds.
  platform::SetLocalOffsetForTesting(int64_t{5} * 3600 * 10'000'000 + int64_t{30} * 60 * 10'000'000);
  const auto expect_at = [](time_t t) {
    t += 5 * 3600 + 30 * 60;
    tm parts{};
    gmtime_r(&t, &parts);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M", &parts);
    return std::string(buf);
  };
  // The expected minute is taken on both sides of the call, so the test still passes when the
  // minute changes in between.
  const std::string before = expect_at(time(nullptr));
  const std::string stamp = DiagnosticLogTimestamp();
  const std::string after = expect_at(time(nullptr));
  platform::SetLocalOffsetForTesting(std::nullopt);
  EXPECT_TRUE(stamp.starts_with(before) || stamp.starts_with(after)) << stamp;
  EXPECT_EQ(stamp.size(), 23u);
}

// Gives each test its own tree, a chosen set of folders and a record of the debugger lines. The
// sink captures this, so TearDown must remove it before the fixture is destroyed. The folder
// override is optional because the tests that pass a folder directly do not need one; it is
// declared after the tree and so is destroyed before it.
class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDebugOutputSinkForTesting([this](std::u16string_view t) { debug_lines_.push_back(U8(t)); });
  }
  void TearDown() override { platform::SetDebugOutputSinkForTesting(nullptr); }
  // Program folder, per-user data home and temp root inside the tree.
  void UseFolders(std::optional<std::string> program, std::optional<std::string> home, std::optional<std::string> tmp) {
    platform::FolderInputs in;
    in.program_folder = program;
    in.home = home;
    in.tmpdir = tmp;
    folders_.emplace(in);
  }
  std::string FallbackLog() const { return tree_.Path("home/.local/share/Orvantis/Brevalo/logs/virusdb-download.log"); }
  TempTree tree_;
  std::optional<platform::testing::ScopedFolders> folders_;
  std::vector<std::string> debug_lines_;
};

TEST_F(DiagnosticLogTest, FirstWriteCreatesTheFolderChainAndOneLine) {
  const std::string folder = tree_.Path("a/b/c");
  const DiagnosticLogAttempt a = WriteDiagnosticLogLine(U16(folder), 0, "first", "", kDiagnosticLogMaxBytes);
  ASSERT_TRUE(a.ok) << a.stage;
  EXPECT_EQ(a.path, U16(folder + "/virusdb-download.log"));
  const std::string text = TempTree::Read(folder + "/virusdb-download.log");
  // The matcher accepts exactly one line, so this also shows that the new file holds nothing else.
  EXPECT_TRUE(IsDiagnosticLogLine(text)) << text;
  EXPECT_EQ(text.find("\r"), std::string::npos);
  const DiagnosticLogAttempt empty = WriteDiagnosticLogLine(u"", 0, "x", "", 0);
  EXPECT_EQ(empty.stage, "directory.empty");
  EXPECT_EQ(empty.error, 3u);
}

TEST_F(DiagnosticLogTest, RotationBoundaries) {
  const std::string log = tree_.Path("virusdb-download.log");
  const std::string old = tree_.Path("virusdb-download.log.1");
  struct Row {
    const char* name;
    uint64_t size;
    uint64_t line;
    bool rotated;
  };
  // The rule is size + line > limit, with an empty log exempt: limit - 10 + 20 is over and
  // rotates, while limit - 10 + 10 equals the limit and stays.
  const Row rows[] = {
      {"line would pass the limit", kDiagnosticLogMaxBytes - 10, 20, true},
      {"line fits exactly", kDiagnosticLogMaxBytes - 10, 10, false},
      {"already past the limit", kDiagnosticLogMaxBytes + 1, 1, true},
      {"empty file never rotates", 0, kDiagnosticLogMaxBytes * 2, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Both files are written anew for each row, since a rotating row moves the log over the older
    // generation.
    tree_.Write("virusdb-download.log.1", "older generation");
    tree_.Write("virusdb-download.log", std::string(r.size, 'x'));
    const DiagnosticLogRotation rot = RotateDiagnosticLog(U16(log), U16(old), kDiagnosticLogMaxBytes, r.line);
    EXPECT_FALSE(rot.failed);
    struct stat st;
    // A rotation shows twice: the log's name is gone, and the older generation has been replaced
    // by the log's bytes.
    EXPECT_EQ(::stat(log.c_str(), &st) == 0, !r.rotated);
    EXPECT_EQ(TempTree::Read(old) == "older generation", !r.rotated);
  }
  ::unlink(log.c_str());
  EXPECT_FALSE(RotateDiagnosticLog(U16(log), U16(old), kDiagnosticLogMaxBytes, 5).failed);  // missing log
  tree_.Write("virusdb-download.log", "x");
  EXPECT_FALSE(RotateDiagnosticLog(U16(log), U16(old), 0, 5000).failed);
  EXPECT_TRUE(::access(log.c_str(), F_OK) == 0);  // a maximum of 0 never rotates
}

TEST_F(DiagnosticLogTest, WriteRotatesAt1MiBThenStartsANewFile) {
  const std::string folder = tree_.root();
  // With 10 bytes left under the limit any line is too long, as the timestamp alone takes 23. The
  // rotated file keeps its exact size because the new line goes to the fresh log.
  tree_.Write("virusdb-download.log", std::string(kDiagnosticLogMaxBytes - 10, 'x'));
  ASSERT_TRUE(WriteDiagnosticLogLine(U16(folder), 0, "after.rotation", "", kDiagnosticLogMaxBytes).ok);
  EXPECT_EQ(TempTree::Read(folder + "/virusdb-download.log.1").size(), kDiagnosticLogMaxBytes - 10);
  const std::string fresh = TempTree::Read(folder + "/virusdb-download.log");
  EXPECT_TRUE(IsDiagnosticLogLine(fresh));
}

TEST_F(DiagnosticLogTest, RotationFailureIsWrittenIntoTheUnrotatedFile) {
  // The line feed closes the filler, so that Lines returns it and the new line as two elements.
  tree_.Write("virusdb-download.log", std::string(kDiagnosticLogMaxBytes, 'x') + "\n");
  tree_.Folder("virusdb-download.log.1");
  // A folder that is not empty cannot be replaced by a file, so the rename fails even for root.
  // The event is still written, with the rotation failure placed before the caller's own detail.
  tree_.Write("virusdb-download.log.1/blocker", "");
  const DiagnosticLogAttempt a = WriteDiagnosticLogLine(U16(tree_.root()), 1, "ev", "k=v", kDiagnosticLogMaxBytes);
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.rotation_failed);
  const std::vector<std::string> lines = Lines(TempTree::Read(tree_.Path("virusdb-download.log")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(IsDiagnosticLogLine(lines[1]));
  EXPECT_EQ(DetailOf(lines[1]), "log_rotation_stage=rotation.replace log_rotation_error=5 k=v");
}

// A file-size limit makes the one write of a line come out short or fail; run in a child so the
// limit stays there.
TEST_F(DiagnosticLogTest, ShortAndFailedWritesAreReportedAsFileWrite) {
  struct Row {
    const char* name;
    rlim_t limit;
    uint32_t error;
  };
  // The log already holds 100 bytes: a limit of 110 lets 10 bytes of the line through, and a limit
  // of 100 lets none.
  const Row rows[] = {{"short write", 110, 29}, {"refused write", 100, 223}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Restores the 100 bytes, because the short write of the first row leaves the file longer.
    tree_.Write("virusdb-download.log", std::string(100, 'x'));
    const pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    // SIGXFSZ is ignored so that a write at the limit returns an error and does not kill the
    // child. The child leaves through _exit, which skips destructors and gtest's own shutdown; the
    // tree belongs to the parent.
    if (kid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{r.limit, r.limit};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      const DiagnosticLogAttempt a = WriteDiagnosticLogLine(U16(tree_.root()), 0, "ev", "", kDiagnosticLogMaxBytes);
      ::_exit(!a.ok && a.stage == "file.write" && a.error == r.error ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(DiagnosticLogTest, LinkInTheLogsPlaceSendsTheLineToTheFallback) {
  tree_.Folder("prog");
  // The link's target is its own name in the same folder, so resolving it never ends.
  ASSERT_EQ(::symlink("virusdb-download.log", tree_.Path("prog/virusdb-download.log").c_str()), 0);  // a loop
  UseFolders(tree_.Path("prog"), tree_.Path("home"), tree_.Folder("tmp", 0777));
  const DiagnosticLogResult r = WriteDiagnosticLog(0, "ev", "");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.fallback_used);
  EXPECT_TRUE(r.rotation_failed);  // the size query met the loop
  EXPECT_EQ(r.primary_stage, "file.open");
  EXPECT_EQ(r.primary_error, 1921u);
  EXPECT_EQ(r.path, U16(FallbackLog()));
  // The fallback line names the primary stage, error and path, so a reader can tell why the usual
  // log is silent. The caller's detail is empty here, and nothing follows the path.
  EXPECT_EQ(DetailOf(TempTree::Read(FallbackLog())),
            "log_target=fallback primary_stage=file.open primary_error=1921 primary_log=" + tree_.root() +
                "/prog/virusdb-download.log");
}

// A FIFO in the log's place (the program folder may be writable by the user) would block every
// logging thread: it is refused, with or without a reader, and the line goes to the fallback.
TEST_F(DiagnosticLogTest, FifoInTheLogsPlaceSendsTheLineToTheFallback) {
  tree_.Folder("prog");
  const std::string fifo = tree_.Path("prog/virusdb-download.log");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  UseFolders(tree_.Path("prog"), tree_.Path("home"), tree_.Folder("tmp", 0777));
  for (const bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "a reader holds the FIFO" : "no reader");
    // O_NONBLOCK lets the read end open at once although no writer exists. The two rounds differ
    // for the log code: with a reader an open for writing could succeed, without one it would
    // block or fail.
    const int fd = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const DiagnosticLogResult r = WriteDiagnosticLog(0, "ev", "");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.fallback_used);
    EXPECT_EQ(r.primary_stage, "file.open");
    EXPECT_EQ(r.path, U16(FallbackLog()));
    if (fd >= 0) {
      char byte;
      // read returns 0 when no writer has the FIFO open and -1 when one does but has sent nothing;
      // 1 would mean that log bytes arrived.
      EXPECT_LE(::read(fd, &byte, 1), 0) << "nothing was written into the FIFO";
      ::close(fd);
    }
  }
}

// Root passes every permission check, so the read-only program folder is tried by a child that
// has dropped to nobody (uid 65534).
TEST_F(DiagnosticLogTest, ReadOnlyProgramFolderFallsBackToThePerUserFolder) {
  ::chmod(tree_.root().c_str(), 0755);
  // The root was opened to 0755 so that nobody can reach the folders inside. This one stays with
  // its creator and cannot be written by nobody, while home is handed over so that the per-user
  // chain can be created there. The chown needs the test to run as root.
  const std::string prog = tree_.Folder("prog", 0755);
  const std::string home = tree_.Folder("home", 0755);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  UseFolders(prog, home, tree_.Folder("tmp", 0777));
  ::chmod(tree_.Path("tmp").c_str(), 01777);
  // The write happens in the child, so its result comes back as one text with the fields joined by
  // '|'; the bools print as 1 or 0.
  const std::string report = platform::testing::ReportAsNobody([] {
    const DiagnosticLogResult r = WriteDiagnosticLog(2, "readonly.test", "k=v");
    return std::to_string(r.ok) + "|" + std::to_string(r.fallback_used) + "|" + r.primary_stage + "|" +
           std::to_string(r.primary_error) + "|" + U8(r.path);
  });
  EXPECT_EQ(report, "1|1|file.open|5|" + FallbackLog());
  const std::string line = TempTree::Read(FallbackLog());
  EXPECT_TRUE(IsDiagnosticLogLine(line)) << line;
  // The caller's "k=v" comes last, after the notes on the fallback.
  EXPECT_EQ(DetailOf(line), "log_target=fallback primary_stage=file.open primary_error=5 primary_log=" + prog +
                                "/virusdb-download.log k=v");
  EXPECT_EQ(::access((prog + "/virusdb-download.log").c_str(), F_OK), -1);
}

TEST_F(DiagnosticLogTest, EmergencyFolderUnderThePrivateTempFolder) {
  // Plain files where folders are expected make creation fail for any user, root included, so no
  // change of user is needed.
  tree_.Write("prog", "a file, not a folder");
  tree_.Write("home", "a file too");
  const std::string tmp = tree_.Folder("tmp", 0777);
  UseFolders(tree_.Path("prog"), tree_.Path("home"), tmp);
  const DiagnosticLogResult r = WriteDiagnosticLog(0, "ev", "d");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.fallback_used);
  EXPECT_EQ(r.primary_stage, "directory.create");
  EXPECT_EQ(r.fallback_stage, "directory.create");
  const std::string emergency = tmp + "/brevalo-" + std::to_string(::geteuid()) + "/Orvantis/Brevalo/logs";
  EXPECT_EQ(r.path, U16(emergency + "/virusdb-download.log"));
  // Only the start is compared, which leaves the error numbers open.
  EXPECT_TRUE(DetailOf(TempTree::Read(emergency + "/virusdb-download.log"))
                  .starts_with("log_target=emergency primary_stage=directory.create primary_error="));
  EXPECT_EQ(debug_lines_.size(), 1u);  // from the failed program-folder / per-user pair
}

TEST_F(DiagnosticLogTest, EveryFolderFailingEndsInDebuggerLines) {
  tree_.Write("prog", "file");
  tree_.Write("home", "file");
  const std::string tmp = tree_.Folder("tmp", 0777);
  // The private folder is made beforehand with mode 0700, so the block sits one level deeper,
  // where a file takes the place of the next folder.
  const std::string mine = tmp + "/brevalo-" + std::to_string(::geteuid());
  ::mkdir(mine.c_str(), 0700);
  tree_.Write("tmp/brevalo-" + std::to_string(::geteuid()) + "/Orvantis", "blocks the emergency folder");
  UseFolders(tree_.Path("prog"), tree_.Path("home"), tmp);
  const DiagnosticLogResult r = WriteDiagnosticLog(2, "all.fail", "d");
  EXPECT_FALSE(r.ok);
  // When both later attempts fail, their stages are joined by "; " and the second carries the
  // "emergency." prefix.
  EXPECT_EQ(r.fallback_stage, "directory.create; emergency.directory.create");
  EXPECT_EQ(r.path, u"");
  ASSERT_EQ(debug_lines_.size(), 3u);
  // The last of the three lines sums up the whole write and ends in CR LF, unlike the lines in the
  // file. The fallback error is taken from the result, so this checks that the two agree and not a
  // fixed number.
  EXPECT_EQ(debug_lines_[2],
            "[virusdb-log] event=all.fail primary_stage=directory.create primary_error=183 "
            "fallback_stage=directory.create; emergency.directory.create fallback_error=" +
                std::to_string(r.fallback_error) + "\r\n");
}

TEST_F(DiagnosticLogTest, WithoutADataFolderTheFallbackIsTheEmergencyFolder) {
  tree_.Write("prog", "file");
  const std::string tmp = tree_.Folder("tmp", 0777);
  UseFolders(tree_.Path("prog"), std::nullopt, tmp);
  EXPECT_EQ(GetDiagnosticLogFallbackDirectory(), GetDiagnosticLogEmergencyDirectory());
  const DiagnosticLogResult ok = WriteDiagnosticLog(0, "ev", "");
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.primary_stage, "directory.create");
  // When that folder fails too, no separate emergency attempt is made.
  platform::DeleteTree(tmp + "/brevalo-" + std::to_string(::geteuid()) + "/Orvantis");
  tree_.Write("tmp/brevalo-" + std::to_string(::geteuid()) + "/Orvantis", "file");
  const DiagnosticLogResult r = WriteDiagnosticLog(0, "ev", "");
  EXPECT_FALSE(r.ok);
  // There is no "; emergency." part, as the one folder was tried once. The single debugger line
  // below counts both writes, and the first of them succeeded.
  EXPECT_EQ(r.fallback_stage, "directory.create");
  EXPECT_EQ(debug_lines_.size(), 1u);
}

TEST_F(DiagnosticLogTest, ProcessIdentityLine) {
  UseFolders(tree_.Folder("prog"), tree_.Path("home"), tree_.Folder("tmp", 0777));
  ASSERT_TRUE(LogProcessIdentity());
  const std::string line = TempTree::Read(tree_.Path("prog/virusdb-download.log"));
  EXPECT_TRUE(IsDiagnosticLogLine(line));
  // The version is spelled out here and must change together with the product's.
  EXPECT_NE(line.find(" event=\"process.identity\" detail=\"product_version=2.0.5\"\n"), std::string::npos);
  // A trailing '/' on the folder is not doubled, and the next check shows that a missing one is
  // added.
  EXPECT_EQ(MakeDiagnosticLogPath(u"/x/"), u"/x/virusdb-download.log");
  EXPECT_EQ(MakeDiagnosticLogRotationPath(u"/x"), u"/x/virusdb-download.log.1");
}

}  // namespace
}  // namespace sarnovel
