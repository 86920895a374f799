/*
 * Runs ClamAvEngine against the real libclamav, using small files made on the spot. The fixture
 * writes a test database into a temporary tree and names it in the environment variable, which
 * Initialize goes by, so the variable must be right before each start. ScanListed then plays the
 * part of the walk, pairing a path with the identity lstat gives it; one table also pairs a path
 * with another file's identity and expects a refusal. Failed starts, scan results, rebuilding on
 * the same object and scans shared by several threads are checked by exact status or text.
 */
#include "virus_worker/scan/clamav_engine.h"

#include <clamav.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/fs/directory.h"
#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using testing::WriteFile;
using testing::WriteTestDatabase;
namespace fs = std::filesystem;

using platform::testing::U16;

// Gives an empty identity when lstat fails, so a missing path can still reach ScanFile and show
// the engine's own error. LstatPath also has to cope with the paths past PATH_MAX used below.
FileIdentity ListedIdentity(const fs::path& path) {
  struct stat st {};
  return platform::LstatPath(path.string(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

// Scans `path` as a walk hands it over: with the identity an lstat gives it now.
ScanFileResult ScanListed(ClamAvEngine& engine, const fs::path& path) {
  return engine.ScanFile(U16(path), ListedIdentity(path));
}

// The database file name comes from the environment; each test sets it while single-threaded.
class ClamAvEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestDatabase(dir_);
    setenv(kDatabaseFileVariable, testing::kDatabaseFile, 1);
  }
  void TearDown() override { unsetenv(kDatabaseFileVariable); }

  bool Init(ClamAvEngine& engine, std::string& error) {
    return engine.Initialize(U16(dir_ / "database"), U16(dir_ / "certs"), error);
  }

  // Must stay declared before dir_: members are initialized in declaration order, and dir_ takes
  // its path from tree_.root().
  platform::testing::TempTree tree_;

  const std::filesystem::path dir_{tree_.root()};
};

TEST_F(ClamAvEngineTest, InitializationErrors) {
  WriteFile(dir_ / "plain-file", "x");
  // A folder under the required file's name: a bare existence check would accept it, yet it must
  // be reported like a missing main.cvd.
  fs::create_directories(dir_ / "db-with-folder" / "main.cvd");
  fs::create_directories(dir_ / "empty-certs");
  fs::create_directories(dir_ / "garbage-db");
  WriteFile(dir_ / "garbage-db" / "bad.ndb", "this is : not a signature\n");
  // Containers as sigtool builds them without ClamAV's signing service: libclamav's own
  // verification refuses them under the names freshclam keeps.
  const std::vector<std::string> sigs = {testing::NdbLine(testing::kThreatName, testing::kThreatMarker)};
  fs::create_directories(dir_ / "unsigned-cvd");
  // The .cvd and .cld cases get the same signature and arguments, so only the suffix differs, and
  // with it the expected code: CL_EVERIFY against CL_EMALFDB.
  testing::BuildUnsignedContainer(dir_ / "unsigned-cvd" / "main.cvd", 7, sigs);
  fs::create_directories(dir_ / "unsigned-cld");
  testing::BuildUnsignedContainer(dir_ / "unsigned-cld" / "main.cld", 7, sigs);
  fs::create_directories(dir_ / "daily-only");
  testing::BuildUnsignedContainer(dir_ / "daily-only" / "daily.cvd", 7, sigs);
  struct Case {
    const char* name;
    fs::path database;
    fs::path certs;
    const char* db_file;  // nullptr: the variable is unset, the main, daily and bytecode files are used
    std::string error;
  };
  // Holds the test database but no main.cvd, so it fails once the variable is unset. The
  // "../database" case leads back into this very folder: it is refused for the form of the name,
  // not for where it ends.
  const fs::path db = dir_ / "database";
  const fs::path certs = dir_ / "certs";
  const Case cases[] = {
      {"database folder missing", dir_ / "missing", certs, testing::kDatabaseFile,
       "ClamAV database directory does not exist"},
      {"database path is a file", dir_ / "plain-file", certs, testing::kDatabaseFile,
       "ClamAV database directory does not exist"},
      {"main.cvd missing", db, certs, nullptr, "ClamAV database directory does not contain main.cvd"},
      {"main.cvd is a folder", dir_ / "db-with-folder", certs, nullptr,
       "ClamAV database directory does not contain main.cvd"},
      {"named file missing", db, certs, "other.hdb", "ClamAV database directory does not contain other.hdb"},
      {"named file outside the folder", db, certs, "../database/sarnovel-test.ndb",
       "SARNOVEL_VIRUS_DB_FILE must name a file in the database directory or an absolute path"},
      {"unsigned main.cvd", dir_ / "unsigned-cvd", certs, nullptr, "cl_load failed: " + ClamAvErrorText(CL_EVERIFY)},
      {"unsigned main.cld", dir_ / "unsigned-cld", certs, nullptr, "cl_load failed: " + ClamAvErrorText(CL_EMALFDB)},
      {"daily without main", dir_ / "daily-only", certs, nullptr,
       "ClamAV database directory does not contain main.cvd"},
      {"unreadable signatures", dir_ / "garbage-db", certs, "bad.ndb",
       "cl_load failed: " + ClamAvErrorText(CL_EMALFDB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.db_file != nullptr) {
      setenv(kDatabaseFileVariable, c.db_file, 1);
    } else {
      unsetenv(kDatabaseFileVariable);
    }
    ClamAvEngine engine;
    // Filled beforehand so that the comparison also proves Initialize replaces old text.
    std::string error = "stale";
    EXPECT_FALSE(engine.Initialize(U16(c.database), U16(c.certs), error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(engine.SignatureCount(), 0u);
    EXPECT_EQ(ScanListed(engine, dir_ / "plain-file").text, "ClamAV engine is not ready");
  }
}

// The certificate folder is required only by a library that reads it (1.5 and later).
TEST_F(ClamAvEngineTest, CertificateFolderIsRequiredOnlyWhereTheLibraryReadsIt) {
  fs::create_directories(dir_ / "empty-certs");
  for (const fs::path& certs : {dir_ / "no-certs", dir_ / "empty-certs"}) {
    SCOPED_TRACE(certs.string());
    ClamAvEngine engine;
    std::string error;
    const bool started = engine.Initialize(U16(dir_ / "database"), U16(certs), error);
    // The number holds one byte each for major, minor and patch, so 0x010500 is 1.5.0. It is the
    // version of the header the test is built with.
    if (CLAMAV_VERSION_NUM >= 0x010500) {
      EXPECT_FALSE(started);
      EXPECT_EQ(error, "ClamAV certificate directory does not contain clamav.crt");
    } else {
      EXPECT_TRUE(started) << error;
    }
  }
}

TEST_F(ClamAvEngineTest, CleanThreatAndErrorFiles) {
  ClamAvEngine engine;
  // The file "x" is never created either, so the text shows that readiness is answered ahead of a
  // missing file.
  EXPECT_EQ(ScanListed(engine, dir_ / "x").text, "ClamAV engine is not ready");
  std::string error;
  ASSERT_TRUE(Init(engine, error)) << error;
  EXPECT_EQ(engine.SignatureCount(), 1u);
  EXPECT_FALSE(engine.EngineVersion().empty());

  WriteFile(dir_ / "clean", "harmless");
  WriteFile(dir_ / "infected", std::string("xx") + testing::kThreatMarker + "yy");
  fs::create_symlink(dir_ / "infected", dir_ / "link");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // About 5,000 bytes, past PATH_MAX: reached through its folder.
  const std::string folder(100, 'd');
  // 49 folders of 100 letters and a slash each take 49 * 101 = 4,949 bytes, while Linux's PATH_MAX
  // is 4,096, so one open call cannot take the whole path.
  const fs::path deep_threat =
      dir_ / tree_.DeepFile(folder, 49, "infected", std::string("xx") + testing::kThreatMarker + "yy");
  const fs::path deep_clean = dir_ / tree_.DeepFile(folder, 49, "clean", "harmless");
  ASSERT_GT(deep_threat.string().size(), 4900u);
  struct Case {
    const char* name;
    fs::path path;
    ScanFileStatus status;
    std::string text;
    std::optional<fs::path> listed = std::nullopt;  // the file the walk listed, when not `path`
  };
  // Errors carry Windows codes: 2 is a missing file, 3 a missing folder above it, 5 access denied,
  // 1921 a name that cannot be resolved. POSIX reports ENOENT for both 2 and 3, so errno alone
  // cannot tell them apart.
  const Case cases[] = {
      {"clean", dir_ / "clean", ScanFileStatus::kClean, ""},
      {"threat", dir_ / "infected", ScanFileStatus::kThreat, testing::kThreatNameReported},
      {"missing", dir_ / "missing", ScanFileStatus::kError, "CreateFileW failed: 2"},
      {"missing folder", dir_ / "no" / "file", ScanFileStatus::kError, "CreateFileW failed: 3"},
      {"symlink is not followed", dir_ / "link", ScanFileStatus::kError, "CreateFileW failed: 1921"},
      {"FIFO is not read", dir_ / "fifo", ScanFileStatus::kError, "CreateFileW failed: 5"},
      {"threat past PATH_MAX", deep_threat, ScanFileStatus::kThreat, testing::kThreatNameReported},
      {"clean past PATH_MAX", deep_clean, ScanFileStatus::kClean, ""},
      {"missing past PATH_MAX", deep_threat.parent_path() / "missing", ScanFileStatus::kError, "CreateFileW failed: 2"},
      // A threat now where the walk listed a clean file is not read: it is not the file listed.
      {"another file than listed", dir_ / "infected", ScanFileStatus::kError, kNotTheListedFileText, dir_ / "clean"},
      {"another file past PATH_MAX", deep_threat, ScanFileStatus::kError, kNotTheListedFileText, deep_clean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without `listed` the path supplies its own identity; for the symlink that is the link's, as
    // lstat does not follow it. In the last two cases the path is infected and the identity a
    // clean file's, so kThreat would mean the wrong file was read.
    const auto r = engine.ScanFile(U16(c.path), ListedIdentity(c.listed.value_or(c.path)));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.text);
  }
  // A threat names the file it read, as a removal must find it.
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "infected").c_str(), &st), 0);
  const ScannedFile read = ScanListed(engine, dir_ / "infected").file;
  EXPECT_EQ(read.identity, IdentityOf(st));
  EXPECT_EQ(read.size, static_cast<uint64_t>(st.st_size));
  EXPECT_EQ(read.modified, platform::FileTimeFromTimespec(st.st_mtim));
}

// The second start fails on an engine that worked. The scanned file carries the marker, so
// signatures left over from the first start would answer with a threat instead of the refusal.
TEST_F(ClamAvEngineTest, ReinitializeWithoutDatabaseLeavesItEmpty) {
  ClamAvEngine engine;
  std::string error;
  ASSERT_TRUE(Init(engine, error)) << error;
  fs::remove(dir_ / "database" / testing::kDatabaseFile);
  EXPECT_FALSE(Init(engine, error));
  WriteFile(dir_ / "infected", testing::kThreatMarker);
  EXPECT_EQ(ScanListed(engine, dir_ / "infected").text, "ClamAV engine is not ready");
}

// The loaded engine is the one the files held when it was built: a file replaced afterwards
// (freshclam renames its new file over the old one) changes nothing until the next build.
// An absolute name is loaded from where it is.
TEST_F(ClamAvEngineTest, ReplacedFilesDoNotChangeALoadedEngine) {
  const std::string other_marker = "SARNOVEL-OTHER-MARKER-2b9c";
  WriteFile(dir_ / "infected", std::string("xx") + testing::kThreatMarker + "yy");
  WriteFile(dir_ / "other", other_marker);
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute name" : "bare name");
    // Puts the first signature back, as the round before left the other one under this name.
    WriteTestDatabase(dir_);
    const fs::path file = dir_ / "database" / testing::kDatabaseFile;
    setenv(kDatabaseFileVariable, absolute ? file.c_str() : testing::kDatabaseFile, 1);
    ClamAvEngine engine;
    std::string error;
    ASSERT_TRUE(Init(engine, error)) << error;
    // Written in the same folder, so the rename stays on one file system and replaces the old file
    // in one step.
    WriteFile(dir_ / "database" / "new.ndb", testing::NdbLine("Other.Threat", other_marker) + "\n");
    fs::rename(dir_ / "database" / "new.ndb", file);
    EXPECT_EQ(ScanListed(engine, dir_ / "infected").status, ScanFileStatus::kThreat);
    EXPECT_EQ(ScanListed(engine, dir_ / "other").status, ScanFileStatus::kClean);
    // Same object and same name, only the contents are new: the two answers must now change
    // places.
    ASSERT_TRUE(Init(engine, error)) << error;
    EXPECT_EQ(ScanListed(engine, dir_ / "infected").status, ScanFileStatus::kClean);
    EXPECT_EQ(ScanListed(engine, dir_ / "other").status, ScanFileStatus::kThreat);
  }
}

TEST_F(ClamAvEngineTest, SeveralThreadsShareOneCompiledEngine) {
  ClamAvEngine engine;
  std::string error;
  ASSERT_TRUE(Init(engine, error)) << error;
  for (int i = 0; i < 8; ++i) {
    WriteFile(dir_ / ("clean" + std::to_string(i)), std::string(4096 + i, 'c'));
    WriteFile(dir_ / ("bad" + std::to_string(i)), std::string(i * 100, 'p') + testing::kThreatMarker);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is copied because the loop changes it while threads run. The rest is captured by
    // reference and outlives them, since they are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 8; ++i) {
          // Neighbouring threads want opposite kinds: for i = 0 in round 0, threads 0 and 2 scan
          // bad0 while 1 and 3 scan clean0. The next round swaps them, so two rounds take a thread
          // through all 16 files.
          const bool bad = (i + t + round) % 2 == 0;
          const auto r = ScanListed(engine, dir_ / ((bad ? "bad" : "clean") + std::to_string(i)));
          if (r.status != (bad ? ScanFileStatus::kThreat : ScanFileStatus::kClean)) wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace sarnovel::virus
