/*
 * Exercises listing, extraction and hoisting on real files in a temporary tree. ExtractionTest
 * uses the installed /usr/bin/7zz, on archives it packs itself or on tar files built byte by byte,
 * so the machine needs that program. FakeToolTest derives from it and puts a shell script where
 * the tool search looks before /usr/bin, to act out exit codes, delays and too much output.
 * Outcomes are read from the returned text, from the files left in staging and from the event log
 * in the program folder. A canary folder beside staging shows whether anything was written outside
 * it.
 */
#include "app/virus/archive_extraction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_store.h"
#include "platform/os/win_error.h"
#include "platform/sys/child_process.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using platform::testing::ScopedFolders;
using platform::testing::TempTree;
using Clock = std::chrono::steady_clock;

// `data_or_target` is the contents of a file or the target of a link; a folder leaves it unused.
struct TarEntry {
  std::string name;
  char type;  // '0' file, '1' hard link, '2' symbolic link, '5' folder
  std::string data_or_target;
};

// A ustar archive, written by hand so the tests can hold names no archiver would make.
std::string MakeTar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& e : entries) {
    // One 512-byte header block, zeroed so that fields left unset are valid and strings end in
    // NUL.
    char h[512] = {};
    // At most 99 of the field's 100 bytes are used; a longer name would be cut.
    std::strncpy(h, e.name.c_str(), 99);
    // Numbers are octal text: seven digits and a NUL fill the 8-byte field.
    std::snprintf(h + 100, 8, "%07o", e.type == '5' ? 0755 : 0644);
    std::snprintf(h + 108, 8, "%07o", 0);
    std::snprintf(h + 116, 8, "%07o", 0);
    // Only files carry data. A link's size has to be 0, or a reader would take the next header for
    // its contents.
    const size_t size = e.type == '0' ? e.data_or_target.size() : 0;
    // Eleven octal digits: 10 bytes are written as 00000000012.
    std::snprintf(h + 124, 12, "%011zo", size);
    // A fixed time, so the same entries give the same bytes.
    std::snprintf(h + 136, 12, "%011o", 1700000000);
    h[156] = e.type;
    if (e.type == '1' || e.type == '2') std::strncpy(h + 157, e.data_or_target.c_str(), 99);
    // Six bytes: the magic includes its NUL, while the version after it has none.
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is taken with its own field filled with spaces, so this comes after every other
    // field is set and before the sum.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits and a NUL; the eighth byte stays the space written above.
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    if (size > 0) {
      out += e.data_or_target;
      // Pads the data to a full block: 4 bytes get 508 zeros, and 512 get none thanks to the outer
      // remainder.
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

// Gives -1 when the program cannot be started, so that never looks like exit code 0.
int RunProgram(std::vector<std::string> argv) {
  platform::ChildProcess child;
  platform::ChildSpawnOptions options;
  options.argv = std::move(argv);
  if (child.Start(options) != 0) return -1;
  child.Wait(-1);
  return child.exit_code();
}

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Just the path: the folder is not made here, so each extraction has to create it.
    staging_ = tree_.Path("store/.staging");
    canary_ = tree_.Path("store/canary");
    // Closed to others, since the tool search passes over folders that others can write.
    program_ = tree_.Folder("program", 0700);
    tree_.Folder("src");
    tree_.Folder("archives");
    tree_.Folder("store");
    tree_.Folder("store/canary");
    // Known contents, compared after each hostile archive.
    WriteAll(canary_ + "/keep", "keep");
    platform::FolderInputs inputs;
    inputs.program_folder = program_;  // the event log goes there; no 7zz there: /usr/bin/7zz
    inputs.home = tree_.Path("home");
    // Built here and not as a plain member because its inputs depend on paths that exist only now.
    folders_.emplace(inputs);
  }
  // A 7z archive of src/ made by the real tool.
  std::string Make7z(const std::string& name, std::vector<std::string> extra = {}) {
    // Runs inside src/ and packs ".", so entry names are relative to src/. The paths are quoted
    // for the shell but the options are not, so an option has to be a plain word.
    const std::string archive = tree_.Path("archives/" + name);
    std::string command = "cd '" + tree_.Path("src") + "' && exec /usr/bin/7zz a -bd -y '" + archive + "'";
    for (const std::string& option : extra) command += " " + option;
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", command + " . >/dev/null"}), 0);
    return archive;
  }
  // Unpacks into staging_ and gives the text back as UTF-8. A default ExtractOptions keeps the
  // real limits.
  bool Extract(const std::string& archive, std::string* error = nullptr, const std::atomic<bool>* cancel = nullptr,
               ExtractOptions options = {}) {
    std::u16string e;
    const bool ok = ExtractArchiveWith7Zip(W(archive), W(staging_), cancel, e, options);
    if (error != nullptr) *error = N(e);
    return ok;
  }
  std::string Log() { return TempTree::Read(program_ + "/virusdb-download.log"); }

  // Declared before folders_, so it is destroyed after it: the folder override ends while the tree
  // still exists.
  TempTree tree_;
  std::optional<ScopedFolders> folders_;
  std::string staging_, canary_, program_;
};

// A main.cvd at the top or one folder down becomes a usable database; one two folders down does
// not.
TEST_F(ExtractionTest, ArchiveShapes) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
    bool usable_after_hoist;
  } rows[] = {
      {"flat", {{"main.cvd", "sig-flat"}, {"daily.cld", "other"}}, true},
      {"one level", {{"db/main.cvd", "sig-one"}, {"db/readme", "r"}}, true},
      {"two levels", {{"a/b/main.cvd", "sig-two"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share these folders, so files of the previous row have to go first.
    platform::DeleteTree(tree_.Path("src"));
    platform::DeleteTree(staging_);
    tree_.Folder("src");
    for (const auto& [path, contents] : row.files) {
      // "db/main.cvd" gives "db/". For "main.cvd" rfind returns npos, which plus one is 0, so the
      // result is empty and src/ itself is meant.
      platform::CreateFolderChain(tree_.Path("src/" + path.substr(0, path.rfind('/') + 1)), 0755);
      WriteAll(tree_.Path("src/" + path), contents);
    }
    const std::string archive = Make7z(std::string(row.name) + ".7z");
    std::string error;
    // Succeeds for each shape, the two-level one too; it is the store that turns that one down.
    ASSERT_TRUE(Extract(archive, &error)) << error;
    HoistMainCvd(W(staging_));
    EXPECT_EQ(IsValidVirusDbDir(W(staging_)), row.usable_after_hoist);
    std::u16string generation, prepare_error;
    EXPECT_EQ(PrepareVirusDbGeneration(W(tree_.Path("store")), {"md5", "t", "a.7z"}, generation, prepare_error),
              row.usable_after_hoist);
    if (row.usable_after_hoist) {
      // Relies on main.cvd being the first file of a usable row.
      EXPECT_EQ(TempTree::Read(N(generation) + "/main.cvd"), row.files[0].second);
    } else {
      EXPECT_EQ(N(prepare_error), "staging main.cvd missing or empty");
    }
  }
  EXPECT_NE(Log().find("event=\"extract.completed\" detail=\"exit_code=0\""), std::string::npos) << Log();
}

TEST_F(ExtractionTest, DamagedAndEncryptedArchivesFail) {
  WriteAll(tree_.Path("src/main.cvd"), std::string(100000, 's'));
  const std::string good = Make7z("good.7z");
  std::string corrupt = TempTree::Read(good);
  // Flips bits in one byte of every 97, from byte 40 on, so the 7z signature at the start stays
  // and the damage lies behind it.
  for (size_t i = 40; i < corrupt.size(); i += 97) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  WriteAll(tree_.Path("archives/corrupt.7z"), corrupt);
  WriteAll(tree_.Path("archives/truncated.7z"), TempTree::Read(good).substr(0, 200));
  // -mhe=on encrypts the names as well, so even the listing needs the password. The archive after
  // it hides only the data: it can be listed and fails in the extraction.
  const std::string encrypted = Make7z("encrypted.7z", {"-psecret", "-mhe=on"});
  const std::string encrypted_data = Make7z("encrypted-data.7z", {"-psecret"});
  for (const std::string& archive :
       {tree_.Path("archives/corrupt.7z"), tree_.Path("archives/truncated.7z"), encrypted, encrypted_data}) {
    SCOPED_TRACE(archive);
    platform::DeleteTree(staging_);
    std::string error;
    const auto start = Clock::now();
    EXPECT_FALSE(Extract(archive, &error));
    // Never waiting for a password: well below the time limit.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    // A prefix test, because the exit code may differ. A failed listing and a failed extraction
    // share this text.
    EXPECT_EQ(error.rfind("7z 解压失败 (exit=", 0), 0u) << error;
    // A damaged main.cvd may be left behind; what must not appear is the complete original.
    EXPECT_FALSE(IsValidVirusDbDir(W(staging_)) && TempTree::Read(staging_ + "/main.cvd") == std::string(100000, 's'));
  }
}

// Each row is a tar archive whose names or links point out of staging. Whether 7-Zip refuses it or
// unpacks part of it is left open; what counts is that store/ and the canary stay as they were.
TEST_F(ExtractionTest, HostileArchivesWriteNothingOutsideStaging) {
  const std::string outside = canary_ + "/abs";
  struct Row {
    const char* name;
    std::vector<TarEntry> entries;
  } rows[] = {
      {"parent folder", {{"../canary/x", '0', "evil"}, {"main.cvd", '0', "sig"}}},
      {"absolute name", {{outside, '0', "evil"}}},
      {"link out", {{"l", '2', "../canary"}}},
      {"link then a file through it", {{"l", '2', "../canary"}, {"l/y", '0', "evil"}}},
      {"absolute link then a file through it", {{"l", '2', canary_}, {"l/z", '0', "evil"}}},
      {"hard link out", {{"h", '1', canary_ + "/keep"}}},
      {"relative hard link out", {{"h", '1', "../canary/keep"}}},
      {"main.cvd links out", {{"main.cvd", '2', canary_ + "/keep"}}},
      {"main.cvd in a linked folder", {{"db", '2', "../canary"}}},
  };
  // A main.cvd outside staging, whose bytes must neither change nor turn up in a generation.
  tree_.Folder("store/canary/db");
  WriteAll(canary_ + "/db/main.cvd", "foreign");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::DeleteTree(staging_);
    const std::string archive = tree_.Path(std::string("archives/") + row.name + ".tar");
    WriteAll(archive, MakeTar(row.entries));
    // The result is ignored on purpose: either outcome is fine as long as nothing escapes.
    Extract(archive);
    HoistMainCvd(W(staging_));
    // The exact list, so a stray file beside staging would show up as well.
    EXPECT_EQ(ListNames(tree_.Path("store")), (std::vector<std::string>{".staging", "canary"}));
    EXPECT_EQ(ListNames(canary_), (std::vector<std::string>{"db", "keep"}));
    EXPECT_EQ(TempTree::Read(canary_ + "/keep"), "keep");
    EXPECT_EQ(TempTree::Read(canary_ + "/db/main.cvd"), "foreign");
    struct stat st;
    ASSERT_EQ(::stat((canary_ + "/keep").c_str(), &st), 0);
    // A hard link made to the canary's file would raise its link count to 2 without changing its
    // contents.
    EXPECT_EQ(st.st_nlink, 1u);
    // Whatever 7-Zip left, no generation is made of a link.
    std::u16string generation, error;
    if (PrepareVirusDbGeneration(W(tree_.Path("store")), {"md5", "t", "a"}, generation, error)) {
      struct stat g;
      ASSERT_EQ(::lstat((N(generation) + "/main.cvd").c_str(), &g), 0);
      EXPECT_TRUE(S_ISREG(g.st_mode));
      // "sig" is the contents of the one regular main.cvd among the rows; "keep" or "foreign" here
      // would mean that a link was followed.
      EXPECT_EQ(TempTree::Read(N(generation) + "/main.cvd"), "sig");
      // Removed again, or the next row would find .versions next to the two names it expects in
      // the store.
      platform::DeleteTree(tree_.Path("store/.versions"));
    }
  }
}

// The link stays inside staging, so nothing escapes, but main.cvd still has to be a regular file.
TEST_F(ExtractionTest, AMainCvdLinkingToAnotherFileOfTheArchiveIsRefused) {
  const std::string archive = tree_.Path("archives/cvdlink.tar");
  WriteAll(archive, MakeTar({{"other", '0', "signatures"}, {"main.cvd", '2', "other"}}));
  std::string error;
  ASSERT_TRUE(Extract(archive, &error)) << error;  // 7-Zip itself sees nothing wrong
  struct stat st;
  // lstat, because stat would follow the link and report the regular file behind it.
  ASSERT_EQ(::lstat((staging_ + "/main.cvd").c_str(), &st), 0);
  ASSERT_TRUE(S_ISLNK(st.st_mode));
  // Changes nothing here: a link does not count as a main.cvd, and no subfolder holds one to move
  // up.
  HoistMainCvd(W(staging_));
  EXPECT_FALSE(IsValidVirusDbDir(W(staging_)));
  std::u16string generation, prepare_error;
  EXPECT_FALSE(PrepareVirusDbGeneration(W(tree_.Path("store")), {"md5", "t", "a"}, generation, prepare_error));
  EXPECT_EQ(N(prepare_error), "staging main.cvd missing or empty");
}

// If the path went through a shell, its quotes, spaces and semicolon would break it apart and the
// $(...) would create a file named pwned.
TEST_F(ExtractionTest, TheArchivePathIsOneArgument) {
  WriteAll(tree_.Path("src/main.cvd"), "sig");
  // Packed under a plain name and renamed afterwards, because Make7z does go through a shell.
  const std::string made = Make7z("plain.7z");
  const std::string odd = tree_.Path("archives/a \"b\" $(touch pwned) ; x.7z");
  ASSERT_EQ(::rename(made.c_str(), odd.c_str()), 0);
  std::string error;
  EXPECT_TRUE(Extract(odd, &error)) << error;
  EXPECT_EQ(TempTree::Read(staging_ + "/main.cvd"), "sig");
  // Two folders in which a command run by a shell might have left its file.
  EXPECT_FALSE(Exists(program_ + "/pwned"));
  EXPECT_FALSE(Exists(tree_.Path("pwned")));
}

class FakeToolTest : public ExtractionTest {
 protected:
  // A tool in the program's "VirusWorker" folder; a folder named "7zz" in the program folder
  // itself is passed over. Asked for a listing ("l") it prints `listing` as 7-Zip would; the
  // script runs for everything else.
  std::string InstallFakeTool(const std::string& script, mode_t mode = 0755,
                              const std::string& listing = "Path = main.cvd\nSize = 1\n",
                              const std::string& before_listing = "") {
    // Takes the place of the first candidate, so the search has to go on to the next one.
    tree_.Folder("program/7zz");
    tree_.Folder("program/VirusWorker");
    const std::string tool = program_ + "/VirusWorker/7zz";
    // The listing sits in single quotes, so it must not contain one itself. Its first block names
    // any.7z above the dashes, as real output does, and the parser has to skip it.
    // `before_listing` runs before anything is printed, for example to delay it.
    WriteAll(tool, "#!/bin/sh\nif [ \"$1\" = l ]; then " + before_listing +
                       "printf '%s' '--\nPath = any.7z\n\n----------\n" + listing + "\n'; exit 0; fi\n" + script +
                       "\n");
    ::chmod(tool.c_str(), mode);
    return tool;
  }
};

// Starts with a tool that is accepted, then changes one mode at a time and expects the search to
// fall through to /usr/bin.
TEST_F(FakeToolTest, CandidatesInOrderAndOnlyTrustedOnes) {
  const std::string tool = InstallFakeTool("exit 0");
  EXPECT_EQ(Find7ZipTool(), tool);
  ::chmod((program_ + "/VirusWorker").c_str(), 0777);
  EXPECT_EQ(Find7ZipTool(), "/usr/bin/7zz") << "a folder others can write is passed over";
  ::chmod((program_ + "/VirusWorker").c_str(), 0755);
  ::chmod(tool.c_str(), 0757);
  EXPECT_EQ(Find7ZipTool(), "/usr/bin/7zz") << "a tool others can write is passed over";
  ::chmod(tool.c_str(), 0755);
  ::rmdir((program_ + "/7zz").c_str());
  // With a real file in place of the folder, the first candidate now wins over VirusWorker.
  WriteAll(program_ + "/7zz", "#!/bin/sh\n");
  ::chmod((program_ + "/7zz").c_str(), 0755);
  EXPECT_EQ(Find7ZipTool(), program_ + "/7zz");
}

// "VirusWorker" a link to a closed folder inside one others can write: they could swap what it
// leads to, so its tool is passed over as the worker beside it is.
TEST_F(FakeToolTest, AToolFolderLinkedThroughAnOpenFolderIsPassedOver) {
  const std::string tool = InstallFakeTool("exit 0");
  ::rmdir((program_ + "/7zz").c_str());
  // The real folder is moved to open/closed and a link takes its old place. Only the modes of
  // open/ change after that, so they alone decide the result.
  tree_.Folder("open/closed");
  ASSERT_EQ(::chmod(tree_.Path("open").c_str(), 0777), 0);
  ASSERT_EQ(::rename((program_ + "/VirusWorker").c_str(), tree_.Path("open/closed/VirusWorker").c_str()), 0);
  tree_.Symlink(tree_.Path("open/closed/VirusWorker"), "program/VirusWorker");
  EXPECT_EQ(Find7ZipTool(), "/usr/bin/7zz");
  // The same link into closed folders is followed.
  ASSERT_EQ(::chmod(tree_.Path("open").c_str(), 0755), 0);
  // The path comes back as it was searched for, through the link, and so still equals the one the
  // tool was installed under.
  EXPECT_EQ(Find7ZipTool(), tool);
}

TEST_F(FakeToolTest, CancelStopsTheToolAtTheNextPoll) {
  // exec replaces the shell, so the process that gets killed is the sleeping one itself.
  InstallFakeTool("exec sleep 30");
  std::atomic<bool> cancel{false};
  Clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Written before the flag is set, so the main thread, which returns after seeing the flag,
    // reads a finished value.
    cancelled_at = Clock::now();
    cancel.store(true);
  });
  std::string error;
  EXPECT_FALSE(Extract(tree_.Path("archives/any.7z"), &error, &cancel));
  const auto latency = Clock::now() - cancelled_at;
  canceller.join();
  EXPECT_EQ(error, "病毒库解压已取消");
  // About one poll interval; the bound only guards against waiting for the tool.
  EXPECT_LT(latency, std::chrono::milliseconds(2000));
  std::printf("cancel latency: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
  EXPECT_NE(Log().find("level=WARN"), std::string::npos);
  EXPECT_NE(Log().find("event=\"extract.cancelled\""), std::string::npos);
}

TEST_F(FakeToolTest, OutcomesOfTheTool) {
  struct Row {
    const char* name;
    std::string script;
    // 0644 passes the trust check, which is about who may write, and fails only when the tool is
    // started.
    mode_t mode;
    bool cancel_first;
    // Zero keeps the default limit.
    std::chrono::milliseconds limit;
    // Empty means that the extraction has to succeed.
    std::string error;
    std::string event;
    std::string before_listing = "";
  } rows[] = {
      {"exit 0", "exit 0", 0755, false, {}, "", "extract.completed"},
      {"exit 1", "exit 1", 0755, false, {}, "7z 解压失败 (exit=1)", "extract.failed"},
      {"not runnable", "exit 0", 0644, false, {}, "启动 7z.exe 失败 (Win32=5)", "extract.launch_failed"},
      {"cancelled before the start", "exec sleep 30", 0755, true, {}, "病毒库解压已取消", "extract.cancelled"},
      {"over the time limit", "exec sleep 30", 0755, false, std::chrono::milliseconds(300), "病毒库解压超时",
       "extract.timed_out"},
      // Each step alone keeps within the limit; the one limit covers both.
      {"listing and extraction together over the limit", "sleep 1; exit 0", 0755, false,
       std::chrono::milliseconds(1500), "病毒库解压超时", "extract.timed_out", "sleep 1; "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink((program_ + "/virusdb-download.log").c_str());
    platform::DeleteTree(program_ + "/VirusWorker/7zz");
    InstallFakeTool(row.script, row.mode, "Path = main.cvd\nSize = 1\n", row.before_listing);
    ExtractOptions options;
    // A zero limit must not be passed on: the deadline would be over before the first poll.
    if (row.limit.count() > 0) options.time_limit = row.limit;
    std::atomic<bool> cancel{row.cancel_first};
    std::string error;
    const auto start = Clock::now();
    EXPECT_EQ(Extract(tree_.Path("archives/any.7z"), &error, &cancel, options), row.error.empty());
    // Well below the 30 s of the sleeping scripts, so waiting for one to finish would fail here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(error, row.error);
    // The log is deleted at the start of each round, so the event found is this row's.
    EXPECT_NE(Log().find("event=\"" + row.event + "\""), std::string::npos) << Log();
  }
}

TEST_F(FakeToolTest, OutputFolderThatCannotBeMade) {
  InstallFakeTool("exit 0");
  // A regular file where the output path needs a folder, so store/file/out cannot be made.
  WriteAll(tree_.Path("store/file"), "x");
  std::u16string error;
  EXPECT_FALSE(
      ExtractArchiveWith7Zip(W(tree_.Path("archives/any.7z")), W(tree_.Path("store/file/out")), nullptr, error));
  EXPECT_EQ(N(error).rfind("无法创建病毒库解压目录 (", 0), 0u) << N(error);
  EXPECT_NE(Log().find("event=\"extract.directory_failed\""), std::string::npos);
}

TEST_F(FakeToolTest, ExtractionPastWhatTheListingAnnouncedIsStopped) {
  // The listing says one byte; the tool writes 8 MiB and would then take its time.
  InstallFakeTool(
      "for a; do case $a in -o*) out=${a#-o};; esac; done\n"
      "head -c 8388608 /dev/zero >\"$out/main.cvd\"\nexec sleep 30");
  std::string error;
  const auto start = Clock::now();
  EXPECT_FALSE(Extract(tree_.Path("archives/any.7z"), &error));
  // Less than the script's 30 s sleep: the tool has to be stopped, not waited for.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(error.rfind("病毒库解压后过大 (", 0), 0u) << error;
  EXPECT_NE(Log().find("event=\"extract.too_large\""), std::string::npos) << Log();
  // Tells this stop apart from a refusal based on the listing, which logs false.
  EXPECT_NE(Log().find("while_running=true"), std::string::npos) << Log();
}

TEST_F(FakeToolTest, AFailedWaitEndsAtOnceWithItsText) {
  // An ignored SIGCHLD lets the kernel reap the tool: the wait for it fails.
  InstallFakeTool("exit 0");
  struct sigaction ignore = {};
  // The previous handling is put back before the checks, because later tests need to wait for
  // their children.
  struct sigaction old = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &old);
  std::string error;
  const auto start = Clock::now();
  ExtractOptions options;
  // Longer than the 10 s allowed below: if the failed wait were taken for a tool still running,
  // the run would go on to this limit and miss that bound.
  options.time_limit = std::chrono::seconds(20);
  const bool ok = Extract(tree_.Path("archives/any.7z"), &error, nullptr, options);
  const auto took = Clock::now() - start;
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_LT(took, std::chrono::seconds(10));
  // ECHILD is what a wait reports when there is no child left to collect.
  EXPECT_EQ(error, "等待 7z.exe 失败 (Win32=" + std::to_string(platform::WinErrorFromErrno(ECHILD)) + ")");
  EXPECT_NE(Log().find("event=\"extract.wait_failed\""), std::string::npos) << Log();
}

TEST_F(ExtractionTest, AnArchiveThatExpandsPastTheLimitIsRefusedBeforeExtraction) {
  // Zeros compress extremely well: 8 MiB end up in an archive below 64 KiB, so the archive's own
  // size would give no warning.
  WriteAll(tree_.Path("src/main.cvd"), std::string(8 << 20, '\0'));
  const std::string zeros = Make7z("zeros.7z");
  ASSERT_LT(TempTree::Read(zeros).size(), 64u * 1024);
  ExtractOptions options;
  options.max_unpacked_bytes = 4 << 20;
  ArchiveListing listing;
  options.listing = &listing;
  std::u16string error;
  EXPECT_FALSE(ExtractArchiveWith7Zip(W(zeros), W(staging_), nullptr, error, options));
  EXPECT_EQ(N(error), "病毒库解压后过大 (8388608 字节，上限 4194304 字节)");
  // The folder itself exists, as it is made before the listing runs; it just has nothing in it.
  EXPECT_EQ(ListNames(staging_), std::vector<std::string>()) << "nothing extracted";
  EXPECT_NE(Log().find("event=\"extract.too_large\""), std::string::npos) << Log();
  EXPECT_NE(Log().find("while_running=false"), std::string::npos) << Log();
  // The listing is handed over although the archive was refused.
  EXPECT_EQ(listing.total_bytes, 8u << 20);

  // Within the limit it extracts, and the listing knows the file it holds.
  options.max_unpacked_bytes = 8 << 20;
  // The limit now equals the total of 8388608 bytes, and only a larger total is refused.
  EXPECT_TRUE(ExtractArchiveWith7Zip(W(zeros), W(staging_), nullptr, error, options)) << N(error);
  // Still one entry after the second run: the listing is replaced, not added to.
  ASSERT_EQ(listing.main_cvds.size(), 1u);
  EXPECT_TRUE(MatchesListedMainCvd(W(staging_), listing));
  // The size stays the same, so the CRC alone has to notice the change.
  WriteAll(staging_ + "/main.cvd", std::string(8 << 20, 'x'));
  EXPECT_FALSE(MatchesListedMainCvd(W(staging_), listing)) << "same size, other bytes";
}

// Feeds listing text straight to the parser, without a tool, in the variants that different
// archive formats give.
TEST_F(ExtractionTest, ListingsOfTheFormats) {
  struct Row {
    const char* name;
    std::string text;
    bool ok;
    // Files only: the 7z row adds 3 and 7 and leaves out folder d. The tar row adds 5 and 9, since
    // a main.cvd that lies too deep still counts towards the total.
    uint64_t total;
    std::vector<std::pair<uint64_t, std::optional<uint32_t>>> main_cvds;
  } rows[] = {
      {"no entry list", "Path = a.7z\nType = 7z\n", false, 0, {}},
      {"7z with a folder",
       "--\nPath = a.7z\n\n----------\nPath = d\nSize = 0\nAttributes = D drwxr-xr-x\nCRC = \n\n"
       "Path = d/main.cvd\nSize = 3\nAttributes = A -rw-r--r--\nCRC = EB8EBA67\n\nPath = readme\nSize = 7\n",
       true,
       10,
       {{3, 0xEB8EBA67u}}},
      {"tar: no CRC, ./ prefix, too deep",
       "----------\nPath = ./main.cvd\nSize = 5\n\nPath = a/b/main.cvd\nSize = 9\n",
       true,
       14,
       {{5, std::nullopt}}},
      {"zip folder flag",
       "\n----------\nPath = x\nFolder = +\nSize = 0\n\nPath = x/main.cvd\nFolder = -\nSize = 2\nCRC = 1\n",
       true,
       2,
       {{2, 1u}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ArchiveListing listing;
    // The line put in front gives the dashes the newline they need before them, as one row's text
    // starts with them.
    EXPECT_EQ(ParseArchiveListing("7-Zip\n" + row.text, listing), row.ok);
    // Zero for the text without an entry list, because the listing is reset before the dashes are
    // searched for.
    EXPECT_EQ(listing.total_bytes, row.total);
    // Has to stop the test on a mismatch, since the loop below uses one list's length to index the
    // other.
    ASSERT_EQ(listing.main_cvds.size(), row.main_cvds.size());
    for (size_t i = 0; i < row.main_cvds.size(); ++i) {
      EXPECT_EQ(listing.main_cvds[i].size, row.main_cvds[i].first);
      EXPECT_EQ(listing.main_cvds[i].crc, row.main_cvds[i].second);
    }
  }
}

}  // namespace
}  // namespace sarnovel::virus
