/*
 * Runs the store against real folders in a temporary tree. Tests write generations and pointer
 * files by hand or let InstallOnce carry out a whole install, then check which folder is resolved
 * and what is left on disk. Many are tables whose rows run under a SCOPED_TRACE naming the row
 * that failed. Trouble is provoked with real links, modes and owners, or with file operations
 * whose renames fail. StoreTest passes its root explicitly, while VirusDbRootTest covers how the
 * root follows from the user's folders.
 */
#include "app/virus/virus_db_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "app/foundation/testing/fake_environment.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_install_lock.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using platform::testing::TempTree;

// Fixed names in the form the store accepts, so that expected paths can be written down in
// advance. Names made by an install differ from run to run and are read back through PointerName.
constexpr const char* kA = "generation-100-1-1-0";
constexpr const char* kB = "generation-200-1-1-1";
std::string ParentOfForTest(const std::string& path) { return path.substr(0, path.rfind('/')); }

constexpr const char* kGoodManifest = "file_md5=abc\ntag=t1\nfile_name=a.7z\n";

// Gives each test an empty store with a ".versions" folder and, beside it, an empty legacy folder
// that serves as the fallback. Helpers write straight to disk, without the store's own checks, so
// that broken states can be set up.
class StoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = tree_.Path("store");
    legacy_ = tree_.Path("legacy");
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "/.versions").c_str(), 0755);
    ::mkdir(legacy_.c_str(), 0755);
  }
  // Passing std::nullopt leaves the manifest out, and an empty main_cvd makes a file of zero
  // bytes; both give a generation the store must refuse.
  void MakeGeneration(const std::string& name, const std::string& main_cvd,
                      std::optional<std::string> manifest = kGoodManifest) {
    const std::string folder = root_ + "/.versions/" + name;
    ::mkdir(folder.c_str(), 0755);
    WriteAll(folder + "/main.cvd", main_cvd);
    if (manifest) WriteAll(folder + "/virusdb.manifest.txt", *manifest);
  }
  void Pointer(const std::string& file, const std::string& text) { WriteAll(root_ + "/" + file, text); }
  // Without a usable generation this falls back to the legacy folder, and to an empty string when
  // that has no main database either.
  std::string Active() { return N(ResolveActiveVirusDbDirIn(W(root_), W(legacy_))); }
  std::string Gen(const std::string& name) { return root_ + "/.versions/" + name; }
  std::string PointerName(const char* file) {
    std::u16string name;
    return ReadGenerationPointer(W(root_), W(file), name) ? N(name) : "<none>";
  }

  TempTree tree_;
  std::string root_;
  std::string legacy_;
};

TEST_F(StoreTest, ResolvesThePointersThenTheBackupThenTheLegacyFolder) {
  struct Row {
    const char* name;
    // Runs after the folders were reset. An ASSERT inside it leaves just this function, so the
    // row's final expectation is still evaluated.
    std::function<void(StoreTest&)> setup;
    std::string expect;  // "A", "B", "legacy" or ""
  } rows[] = {
      {"name then CR LF",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         t.Pointer("current.generation", std::string(kA) + "\r\n");
       },
       "A"},
      {"name surrounded by blanks",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         t.Pointer("current.generation", std::string("  ") + kA + " \t\n");
       },
       "A"},
      {"only the prefix",
       [](StoreTest& t) {
         // The folder exists and is complete, so only the rule about names can cause the refusal.
         // The next row does the same for a dot.
         t.MakeGeneration("generation-", "sig");
         t.Pointer("current.generation", "generation-\n");
       },
       "legacy"},
      {"a name with a dot",
       [](StoreTest& t) {
         t.MakeGeneration("generation-1.2", "sig");
         t.Pointer("current.generation", "generation-1.2\n");
       },
       "legacy"},
      {"a name with a separator",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         t.Pointer("current.generation", std::string(".versions/") + kA + "\n");
       },
       "legacy"},
      {"two names on two lines",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         t.MakeGeneration(kB, "sig");
         // A second name makes the whole pointer invalid; the first line is not taken on its own,
         // although both generations are usable.
         t.Pointer("current.generation", std::string(kA) + "\n" + kB + "\n");
       },
       "legacy"},
      {"current names a missing generation, backup usable",
       [](StoreTest& t) {
         // Only kB is created, so the current pointer is well formed but leads nowhere, and the
         // backup has to be tried.
         t.MakeGeneration(kB, "sig");
         t.Pointer("current.generation", std::string(kA) + "\n");
         t.Pointer("current.generation.bak", std::string(kB) + "\n");
       },
       "B"},
      {"current's main.cvd is empty, backup usable",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "");
         t.MakeGeneration(kB, "sig");
         t.Pointer("current.generation", std::string(kA) + "\n");
         t.Pointer("current.generation.bak", std::string(kB) + "\n");
       },
       "B"},
      {"both fail, legacy usable without a manifest",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "");
         t.Pointer("current.generation", std::string(kA) + "\n");
         t.Pointer("current.generation.bak", std::string(kA) + "\n");
       },
       "legacy"},
      {"both fail, legacy main.cvd empty",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "");
         t.Pointer("current.generation", std::string(kA) + "\n");
         // Overwrites the legacy database that the loop wrote before calling setup, which leaves
         // no candidate at all.
         WriteAll(t.legacy_ + "/main.cvd", "");
       },
       ""},
      {"a generation never counts without a manifest",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig", std::nullopt);
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "legacy"},
      {"a manifest with only a tag is an identity",
       [](StoreTest& t) {
         // A tag alone is enough for HasIdentity, so the generation counts although the other two
         // fields are absent.
         t.MakeGeneration(kA, "sig", "tag=x\n");
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "A"},
      {"a manifest with three empty values is none",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig", "file_md5=\ntag=\nfile_name=\n");
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "legacy"},
      {"main.cvd is a link",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         // The link's target is a good, non-empty file, so the refusal comes from the link and not
         // from missing content.
         WriteAll(t.root_ + "/elsewhere.cvd", "sig");
         ::unlink((t.Gen(kA) + "/main.cvd").c_str());
         ASSERT_EQ(::symlink((t.root_ + "/elsewhere.cvd").c_str(), (t.Gen(kA) + "/main.cvd").c_str()), 0);
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "legacy"},
      {"the generation is a link",
       [](StoreTest& t) {
         t.MakeGeneration(kB, "sig");
         // The link named kA leads to the complete generation kB in the same folder; opening it
         // with O_NOFOLLOW still fails.
         ASSERT_EQ(::symlink(t.Gen(kB).c_str(), t.Gen(kA).c_str()), 0);
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "legacy"},
      {".versions is a link",
       [](StoreTest& t) {
         // The real folder is moved aside and linked back, and MakeGeneration then writes through
         // that link. The generation is thus present and complete, and the link at ".versions" is
         // the sole reason to refuse it.
         ASSERT_EQ(::rename((t.root_ + "/.versions").c_str(), (t.tree_.Path("real-versions")).c_str()), 0);
         ASSERT_EQ(::symlink((t.tree_.Path("real-versions")).c_str(), (t.root_ + "/.versions").c_str()), 0);
         t.MakeGeneration(kA, "sig");
         t.Pointer("current.generation", std::string(kA) + "\n");
       },
       "legacy"},
      {"the pointer is a link",
       [](StoreTest& t) {
         t.MakeGeneration(kA, "sig");
         WriteAll(t.tree_.Path("pointer"), std::string(kA) + "\n");
         ASSERT_EQ(::symlink((t.tree_.Path("pointer")).c_str(), (t.root_ + "/current.generation").c_str()), 0);
       },
       "legacy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so the folders are removed and built again for each.
    // "real-versions" has to go as well, since it lies outside the store root.
    platform::DeleteTree(root_);
    platform::DeleteTree(legacy_);
    platform::DeleteTree(tree_.Path("real-versions"));
    SetUp();
    // Written before the row's setup, so that a row can replace it with an empty file.
    WriteAll(legacy_ + "/main.cvd", "legacy-sig");
    row.setup(*this);
    const std::string expect = row.expect == "A"        ? Gen(kA)
                               : row.expect == "B"      ? Gen(kB)
                               : row.expect == "legacy" ? legacy_
                                                        : "";
    EXPECT_EQ(Active(), expect);
  }
}

// Three installs show the window of two generations moving: after A there is no backup, after B
// the backup names A, and after C it names B while A is pruned.
TEST_F(StoreTest, InstallsKeepTheActiveAndThePreviousGeneration) {
  ASSERT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  const std::string a = PointerName("current.generation");
  EXPECT_EQ(ListNames(root_), (std::vector<std::string>{".versions", "current.generation"})) << "no .bak yet";
  EXPECT_EQ(TempTree::Read(root_ + "/current.generation"), a + "\n");
  EXPECT_EQ(TempTree::Read(Gen(a) + "/virusdb.manifest.txt"),
            "file_md5=0123456789ABCDEFA\ntag=A\nfile_name=daily-A.7z\n");
  EXPECT_EQ(ListNames(Gen(a)), (std::vector<std::string>{"main.cvd", "virusdb.manifest.txt"}));

  ASSERT_EQ(InstallOnce(root_, "sig-B", "B"), "");
  const std::string b = PointerName("current.generation");
  EXPECT_EQ(PointerName("current.generation.bak"), a);
  // Generated names have no order known to the test, so min and max put the pair into the sorted
  // order of the listing.
  EXPECT_EQ(ListNames(root_ + "/.versions"), (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(TempTree::Read(Active() + "/main.cvd"), "sig-B");

  ASSERT_EQ(InstallOnce(root_, "sig-C", "C"), "");
  const std::string c = PointerName("current.generation");
  EXPECT_EQ(PointerName("current.generation.bak"), b);
  EXPECT_FALSE(Exists(Gen(a))) << "pruned";
  EXPECT_TRUE(Exists(Gen(b)));
  EXPECT_EQ(TempTree::Read(Active() + "/main.cvd"), "sig-C");
  EXPECT_FALSE(Exists(root_ + "/.staging"));
}

// Emptying the active database makes its pointer unresolvable. The next install therefore writes
// no backup, rather than one that leads to a broken generation.
TEST_F(StoreTest, BackupNamesOnlyAGenerationThatWasUsable) {
  ASSERT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  const std::string a = PointerName("current.generation");
  WriteAll(Gen(a) + "/main.cvd", "");  // the active one went bad
  ASSERT_EQ(InstallOnce(root_, "sig-B", "B"), "");
  EXPECT_FALSE(Exists(root_ + "/current.generation.bak"));
}

// An entry is pruned by its name: a generation name or the pending suffix makes it a candidate.
// "notes" and "README" have neither and stay, while "x.pending" goes although it is a plain file.
TEST_F(StoreTest, PruningSparesForeignEntriesButNoPendingFolder) {
  MakeGeneration(kA, "sig");  // finished but never activated
  ::mkdir((root_ + "/.versions/notes").c_str(), 0755);
  WriteAll(root_ + "/.versions/README", "mine");
  ::mkdir((root_ + "/.versions/generation-9.pending").c_str(), 0755);
  WriteAll(root_ + "/.versions/generation-9.pending/main.cvd", "half");
  WriteAll(root_ + "/.versions/x.pending", "a file");
  ASSERT_EQ(InstallOnce(root_, "sig-B", "B"), "");
  EXPECT_EQ(ListNames(root_ + "/.versions"),
            (std::vector<std::string>{"README", PointerName("current.generation"), "notes"}));
}

// Protection has to hold for any spelling that normalises into ".versions". Refusals come in two
// kinds: code 1 for a generation a pointer names, and 22 for a path that is not a generation
// directly inside this store.
TEST_F(StoreTest, DiscardRefusesThePointedGenerationsHoweverSpelled) {
  ASSERT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  const std::string a = PointerName("current.generation");
  ASSERT_EQ(InstallOnce(root_, "sig-B", "B"), "");
  const std::string b = PointerName("current.generation");
  MakeGeneration(kA, "sig");
  ::mkdir((root_ + "/.versions/notes").c_str(), 0755);
  ::mkdir((root_ + "/" + b).c_str(), 0755);
  ASSERT_EQ(::symlink(root_.c_str(), tree_.Path("linked-root").c_str()), 0);
  struct Row {
    const char* name;
    std::string folder;
    bool ok;
    uint32_t code;
    bool gone;
  } rows[] = {
      {"active, other spelling", root_ + "/.versions/./" + b, false, 1, false},
      {"previous, other spelling", root_ + "//.versions/../.versions/" + a + "/", false, 1, false},
      {"active through a linked path", tree_.Path("linked-root/.versions/") + b, false, 22, false},
      {"not a generation name", root_ + "/.versions/notes", false, 22, false},
      {"not directly in .versions", root_ + "/" + b, false, 22, false},
      {"an unused generation", Gen(kA), true, 0, true},
      {"one that is already gone", Gen(kB), true, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at a value that no row expects, so a call that failed to set the code would show.
    uint32_t code = 99;
    EXPECT_EQ(DiscardVirusDbGeneration(W(root_), W(row.folder), code), row.ok);
    EXPECT_EQ(code, row.code);
    // Existence is checked through the row's own spelling, linked path included, so a refused
    // folder must still be reachable afterwards.
    EXPECT_EQ(!Exists(row.folder), row.gone);
  }
  // Repeats the check through plain paths and down to the database file, since a refused discard
  // must not have removed part of the contents either.
  EXPECT_TRUE(Exists(Gen(a) + "/main.cvd"));
  EXPECT_TRUE(Exists(Gen(b) + "/main.cvd"));
}

// These cases are refused before a generation folder is made, which is why ".versions" must still
// be empty after each row. They also pin the error texts.
TEST_F(StoreTest, PrepareRefusesWhatIsNotAnInstallableStaging) {
  const VirusDbManifest good{"abc", "t", "a.7z"};
  struct Row {
    const char* name;
    std::string root;
    std::function<void(const std::string& staging)> fill;
    VirusDbManifest manifest;
    std::string error;
  } rows[] = {
      {"relative root", "store", [](const std::string& s) { WriteAll(s + "/main.cvd", "x"); }, good,
       "invalid virus database directory"},
      {"main.cvd only in a subfolder", root_,
       [](const std::string& s) {
         ::mkdir((s + "/db").c_str(), 0755);
         // Staging is not searched recursively: a database one level down counts as missing.
         WriteAll(s + "/db/main.cvd", "x");
       },
       good, "staging main.cvd missing or empty"},
      {"empty main.cvd", root_, [](const std::string& s) { WriteAll(s + "/main.cvd", ""); }, good,
       "staging main.cvd missing or empty"},
      {"main.cvd is a link", root_,
       [](const std::string& s) {
         WriteAll(s + "/other", "x");
         // The link leads to a non-empty file in the same folder and is still refused, as the
         // check looks at the link itself.
         ASSERT_EQ(::symlink("other", (s + "/main.cvd").c_str()), 0);
       },
       good, "staging main.cvd missing or empty"},
      {"no identity", root_, [](const std::string& s) { WriteAll(s + "/main.cvd", "x"); },
       VirusDbManifest{"", "", "a.7z"}, "virus database manifest identity missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::DeleteTree(root_ + "/.staging");
    ::mkdir((root_ + "/.staging").c_str(), 0755);
    row.fill(root_ + "/.staging");
    // Begins with a stale value to prove that a failed call clears the output, so a caller cannot
    // go on with an old folder.
    std::u16string generation = u"stale", error;
    EXPECT_FALSE(PrepareVirusDbGeneration(W(row.root), row.manifest, generation, error));
    EXPECT_EQ(N(error), row.error);
    EXPECT_EQ(generation, u"");
    EXPECT_EQ(ListNames(root_ + "/.versions"), std::vector<std::string>{});
  }
}

// Fails with access denied the renames whose source or target ends with `needle`.
class FailingRenames : public VirusDbFileOps {
 public:
  explicit FailingRenames(std::string needle) : needle_(std::move(needle)) {}
  uint32_t Rename(const std::string& from, const std::string& to) override {
    // Matching the end of either path picks out one step. "current.generation" hits the swap of
    // the pointer but not that of "current.generation.bak", and ".pending" hits the final rename
    // of the folder but not files moved into it.
    if (from.ends_with(needle_) || to.ends_with(needle_)) return 5;
    return VirusDbFileOps::Rename(from, to);
  }

 private:
  std::string needle_;
};

// Each row breaks a different rename of an install that would replace A. The active pointer and
// its database must stay as they were, with no pending folder and no temporary left behind.
TEST_F(StoreTest, FailuresLeaveTheActiveGenerationAndNoLeftovers) {
  ASSERT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  const std::string a = PointerName("current.generation");
  struct Row {
    const char* needle;
    std::string error;
  } rows[] = {
      {"main.cvd", "prepare failed to prepare main.cvd (5)"},
      {"virusdb.manifest.txt", "prepare failed to prepare virus database manifest"},
      {".pending", "prepare failed to finalize prepared generation (5)"},
      {"current.generation", "activate failed to activate virus database generation (5)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.needle);
    FailingRenames failing(row.needle);
    // InstallOnce puts the name of the failed step before the store's own text, so the expected
    // strings also tell whether prepare or activate failed.
    EXPECT_EQ(InstallOnce(root_, "sig-B", "B", nullptr, &failing), row.error);
    EXPECT_EQ(PointerName("current.generation"), a);
    EXPECT_EQ(TempTree::Read(Active() + "/main.cvd"), "sig-A");
    for (const std::string& name : ListNames(root_ + "/.versions")) {
      EXPECT_EQ(name.find(".pending"), std::string::npos) << name;
    }
    // In the activation row a temporary for the backup exists as well, because A is usable; both
    // temporaries have to be gone.
    for (const std::string& name : ListNames(root_)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
  // The activation's failure left a finished generation behind; the installer discards it.
  ASSERT_EQ(ListNames(root_ + "/.versions").size(), 2u);
}

TEST_F(StoreTest, ActivationRemovesTemporariesOlderThanADay) {
  const std::string old_temp = root_ + "/current.generation.tmp-1-2-3-4";
  const std::string young_temp = root_ + "/current.generation.bak.tmp-5-6-7-8";
  WriteAll(old_temp, "generation-x");
  WriteAll(young_temp, "generation-y");
  // Two days are 172800 seconds, twice the limit of 86400, so the result does not hang on how long
  // the test takes.
  const timespec two_days_ago[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old_temp.c_str(), two_days_ago, 0), 0);
  // Just as old but without the temporary marker in its name, which shows that age alone does not
  // get a file removed.
  const std::string old_other = root_ + "/notes.txt";
  WriteAll(old_other, "not a temporary");
  ASSERT_EQ(::utimensat(AT_FDCWD, old_other.c_str(), two_days_ago, 0), 0);
  ASSERT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  EXPECT_FALSE(Exists(old_temp));
  EXPECT_TRUE(Exists(young_temp));
  EXPECT_TRUE(Exists(old_other));
}

// Covers a generation without a manifest, an existing folder outside ".versions" and a relative
// path. All give the same text, and no pointer file may come into being.
TEST_F(StoreTest, ActivationRefusesWhatIsNotAFinishedGenerationOfThisStore) {
  MakeGeneration(kA, "sig", std::nullopt);
  MakeGeneration(kB, "sig");
  ::mkdir(tree_.Path("other").c_str(), 0755);
  struct Row {
    const char* name;
    std::string folder;
  } rows[] = {{"no manifest", Gen(kA)}, {"outside .versions", tree_.Path("other")}, {"relative", "store/.versions/x"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string error;
    EXPECT_FALSE(ActivateVirusDbGeneration(W(root_), W(row.folder), error));
    EXPECT_EQ(N(error), "prepared virus database generation is invalid");
    EXPECT_FALSE(Exists(root_ + "/current.generation"));
  }
}

// Each row installs A, changes the owner or modes of one entry, and expects the reader to find
// nothing. Then either the lock refuses the store, or a second install succeeds and leaves the
// store closed to writing by others.
TEST_F(StoreTest, AStoreOthersCanChangeIsRefusedOrClosedNeverTrusted) {
  enum How { kNormal, kEveryone, kGroup, kForeign };
  struct Row {
    const char* entry;  // relative to the root; "" is the root itself
    How how;
    bool refused;  // the install refuses the store; otherwise it closes the modes and installs
  } rows[] = {
      {"", kNormal, false},
      {"", kEveryone, false},
      {"", kGroup, false},
      {"", kForeign, true},
      {".versions", kEveryone, false},
      {".versions", kGroup, false},
      {".versions", kForeign, true},
      {"generation", kEveryone, false},
      {"generation", kGroup, false},
      {"generation", kForeign, false},
      {"generation/main.cvd", kEveryone, false},
      {"generation/main.cvd", kForeign, false},
      {"current.generation", kEveryone, false},
      {"current.generation", kGroup, false},
      {"current.generation", kForeign, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    // A separate root for each row keeps the changed modes and owners from reaching the next one.
    const std::string root = tree_.Path("modes-" + std::to_string(n++));
    SCOPED_TRACE(std::string(row.entry) + " how=" + std::to_string(row.how));
    ASSERT_EQ(InstallOnce(root, "sig-A", "A"), "");
    const std::string first = N(ResolveActiveVirusDbDirIn(W(root), u""));
    ASSERT_FALSE(first.empty());
    std::string path = root;
    if (std::string(row.entry).rfind("generation", 0) == 0) {
      // "generation" has 10 letters, so "generation/main.cvd" becomes the first generation's
      // folder plus "/main.cvd", and plain "generation" the folder itself.
      path = first + std::string(row.entry).substr(10);
    } else if (*row.entry != '\0') {
      path = root + "/" + row.entry;
    }
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (row.how == kEveryone) {
      ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    } else if (row.how == kGroup) {
      // Adds the group write bit to the mode the entry already had, so that this bit alone must
      // cause the refusal.
      ASSERT_EQ(::chmod(path.c_str(), (before.st_mode & 07777) | S_IWGRP), 0);
    }
    // Changing the owner needs privileges. When it fails the test ends here as skipped, and the
    // rows that follow do not run.
    if (row.how == kForeign && ::chown(path.c_str(), 65534, 65534) != 0)
      GTEST_SKIP() << "needs root to give a file away";

    if (row.how != kNormal) {
      // With an empty fallback there is no other folder to answer with, so an empty result means
      // that both pointers were refused.
      EXPECT_EQ(N(ResolveActiveVirusDbDirIn(W(root), u"")), "") << "never trusted";
    } else {
      EXPECT_EQ(N(ResolveActiveVirusDbDirIn(W(root), u"")), first);
    }
    VirusDbInstallLock lock;
    std::u16string error;
    if (row.refused) {
      EXPECT_FALSE(lock.Acquire(W(root), std::chrono::milliseconds(0), error));
      EXPECT_EQ(error, kVirusDbStoreForeign);
      EXPECT_EQ(N(ResolveActiveVirusDbDirIn(W(root), u"")), "");
      continue;
    }
    ASSERT_TRUE(lock.Acquire(W(root), std::chrono::milliseconds(0), error)) << N(error);
    ASSERT_EQ(InstallOnce(root, "sig-B", "B"), "");
    const std::string active = N(ResolveActiveVirusDbDirIn(W(root), u""));
    // The second install must not end up with the old folder, whatever happened to the pointer or
    // generation in between.
    EXPECT_NE(active, first);
    VirusDbManifest manifest;
    EXPECT_TRUE(ReadVirusDbManifest(W(active), manifest));
    EXPECT_EQ(manifest.tag, "B");
    EXPECT_EQ(TempTree::Read(active + "/main.cvd"), "sig-B");
    // The root and ".versions" are the folders a new install keeps using, so group and others must
    // have lost the right to write there whichever entry was opened up.
    for (const std::string& folder : {root, root + "/.versions"}) {
      struct stat st;
      ASSERT_EQ(::stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << folder;
    }
    if (row.how == kNormal) {
      struct stat after;
      ASSERT_EQ(::stat(root.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode) << "the owner's own store keeps its modes";
      // In the untouched store A was usable up to the switch, so it has to remain as the previous
      // generation.
      EXPECT_EQ(N(ResolveGenerationPointer(W(root), u"current.generation.bak")), first);
    } else if (std::string(row.entry).rfind("generation", 0) == 0) {
      // An untrusted generation cannot be resolved, so no backup names it when B is activated, and
      // pruning then deletes it.
      EXPECT_FALSE(Exists(first)) << "an untrusted generation is never kept as the previous one";
    }
  }
}

// Here ".versions" is a link to a folder with content of its own. The install must remove just the
// link and make a real folder, leaving the target's file in place.
TEST_F(StoreTest, AVersionsFolderReplacedByALinkIsRecovered) {
  const std::string elsewhere = tree_.Folder("elsewhere");
  WriteAll(elsewhere + "/keep", "keep");
  ASSERT_EQ(::rmdir((root_ + "/.versions").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (root_ + "/.versions").c_str()), 0);
  EXPECT_EQ(InstallOnce(root_, "sig-A", "A"), "");
  struct stat st;
  ASSERT_EQ(::lstat((root_ + "/.versions").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ListNames(elsewhere), std::vector<std::string>{"keep"}) << "the link's target is left alone";
  EXPECT_EQ(TempTree::Read(elsewhere + "/keep"), "keep");
  EXPECT_EQ(TempTree::Read(Active() + "/main.cvd"), "sig-A");
  // Shows that the active generation lies in the store's own folder and not in the one the link
  // led to.
  EXPECT_EQ(ParentOfForTest(Active()), root_ + "/.versions");
}

// An absolute data folder is taken as it is, a relative one gives way to ".local/share" under the
// home folder, and without either the root is empty. The legacy folder depends on the program
// folder alone and stays the same in each row.
TEST(VirusDbRootTest, FollowsTheDataFolder) {
  struct Row {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string root;
  } rows[] = {
      {"absolute XDG_DATA_HOME", "/data", "/home/u", "/data/Orvantis/Brevalo/VirusWorker/database"},
      {"relative XDG_DATA_HOME", "data", "/home/u", "/home/u/.local/share/Orvantis/Brevalo/VirusWorker/database"},
      {"nothing known", std::nullopt, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::FolderInputs inputs;
    inputs.xdg_data_home = row.xdg;
    inputs.home = row.home;
    inputs.program_folder = "/opt/brevalo";
    const platform::testing::ScopedFolders folders(inputs);
    EXPECT_EQ(N(GetVirusDbRoot(SystemEnvironment())), row.root);
    EXPECT_EQ(N(GetLegacyVirusDbDir(SystemEnvironment())), "/opt/brevalo/VirusWorker/database");
  }
}

// With an environment the store follows its folders; one that names no data folder falls back
// to the platform's.
TEST(VirusDbRootTest, FollowsTheEnvironmentsFolders) {
  platform::FolderInputs inputs;
  inputs.xdg_data_home = "/platform-data";
  platform::testing::ScopedFolders folders(inputs);
  struct Row {
    const char* name;
    std::optional<std::string> data_home;
    std::string root;
  } rows[] = {
      {"its own data folder", "/own", "/own/Orvantis/Brevalo/VirusWorker/database"},
      {"none of its own: the platform's", std::nullopt, "/platform-data/Orvantis/Brevalo/VirusWorker/database"},
      {"unknown", "", ""},
      {"relative", "own", ""},
  };
  sarnovel::testing::FakeEnvironment env;
  env.SetProgramFolder("/opt/own");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    env.SetDataHome(row.data_home);
    EXPECT_EQ(N(GetVirusDbRoot(env)), row.root);
    EXPECT_EQ(N(GetLegacyVirusDbDir(env)), "/opt/own/VirusWorker/database");
  }
}

// Links above the store root are allowed, so a home folder that is itself a link must work for
// installing and resolving alike.
TEST(VirusDbRootTest, AStoreUnderALinkedHomeInstallsAndResolves) {
  TempTree tree;
  ::mkdir(tree.Path("real-home").c_str(), 0755);
  ASSERT_EQ(::symlink(tree.Path("real-home").c_str(), tree.Path("home").c_str()), 0);
  platform::FolderInputs inputs;
  inputs.home = tree.Path("home");
  const platform::testing::ScopedFolders folders(inputs);
  const std::string root = N(GetVirusDbRoot(SystemEnvironment()));
  EXPECT_EQ(root, tree.Path("home/.local/share/Orvantis/Brevalo/VirusWorker/database"));
  ASSERT_EQ(InstallOnce(root, "sig-A", "A"), "");
  const std::string active = N(ResolveActiveVirusDbDir(SystemEnvironment(), u""));
  // The result keeps the spelling through the linked home; it is not turned into the link's
  // target.
  EXPECT_EQ(active.rfind(root + "/.versions/generation-", 0), 0u) << active;
  EXPECT_EQ(TempTree::Read(active + "/main.cvd"), "sig-A");
  EXPECT_TRUE(Exists(tree.Path("real-home/.local/share/Orvantis/Brevalo/VirusWorker/database/current.generation")));

  // The root itself may be a link too: only what lies below it is never followed.
  platform::CreateFolderChain(tree.Path("data/Orvantis/Brevalo/VirusWorker"), 0755);
  ::mkdir(tree.Path("real-db").c_str(), 0755);
  ASSERT_EQ(::symlink(tree.Path("real-db").c_str(), tree.Path("data/Orvantis/Brevalo/VirusWorker/database").c_str()),
            0);
  inputs.xdg_data_home = tree.Path("data");
  // Takes effect over the first ScopedFolders, which is still alive, so the calls below see the
  // data folder that leads to the linked root.
  const platform::testing::ScopedFolders linked_data(inputs);
  const std::string linked_root = N(GetVirusDbRoot(SystemEnvironment()));
  ASSERT_EQ(InstallOnce(linked_root, "sig-B", "B"), "");
  // A second install is needed for a backup pointer to exist. It also deletes staging below a
  // linked root, which works because DeleteBelow examines the root with stat; lstat would see a
  // link and refuse.
  ASSERT_EQ(InstallOnce(linked_root, "sig-C", "C"), "");
  EXPECT_EQ(TempTree::Read(N(ResolveActiveVirusDbDir(SystemEnvironment(), u"")) + "/main.cvd"), "sig-C");
  EXPECT_TRUE(Exists(tree.Path("real-db/current.generation.bak")));
}

}  // namespace
}  // namespace sarnovel::virus
