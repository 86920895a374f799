#include "virus_worker/scan/clamav_engine.h"

#include <clamav.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "virus_worker/test/test_database.h"

namespace sarnovel::virus {
namespace {

using testing::WriteFile;
using testing::WriteTestDatabase;
namespace fs = std::filesystem;

std::u16string U(const fs::path& p) { return platform::Utf8ToUtf16Lossless(p.string()); }

// The database file name comes from the environment; each test sets it while single-threaded.
class ClamAvEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestDatabase(dir_);
    setenv(kDatabaseFileVariable, testing::kDatabaseFile, 1);
  }
  void TearDown() override { unsetenv(kDatabaseFileVariable); }

  bool Init(ClamAvEngine& engine, std::string& error) {
    return engine.Initialize(U(dir_ / "database"), U(dir_ / "certs"), error);
  }

  platform::testing::TempTree tree_;

  const std::filesystem::path dir_{tree_.root()};
};

TEST_F(ClamAvEngineTest, InitializationErrors) {
  WriteFile(dir_ / "plain-file", "x");
  fs::create_directories(dir_ / "db-with-folder" / "main.cvd");
  fs::create_directories(dir_ / "empty-certs");
  fs::create_directories(dir_ / "garbage-db");
  WriteFile(dir_ / "garbage-db" / "bad.ndb", "this is : not a signature\n");
  struct Case {
    const char* name;
    fs::path database;
    fs::path certs;
    const char* db_file;  // nullptr: the variable is unset, "main.cvd" is used
    std::string error;
  };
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
       "SARNOVEL_VIRUS_DB_FILE must name a file in the database directory"},
      {"certificate folder missing", db, dir_ / "no-certs", testing::kDatabaseFile,
       "ClamAV certificate directory does not contain clamav.crt"},
      {"clamav.crt missing", db, dir_ / "empty-certs", testing::kDatabaseFile,
       "ClamAV certificate directory does not contain clamav.crt"},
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
    std::string error = "stale";
    EXPECT_FALSE(engine.Initialize(U(c.database), U(c.certs), error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(engine.SignatureCount(), 0u);
    EXPECT_EQ(engine.ScanFile(U(dir_ / "plain-file")).text, "ClamAV engine is not ready");
  }
}

TEST_F(ClamAvEngineTest, CleanThreatAndErrorFiles) {
  ClamAvEngine engine;
  EXPECT_EQ(engine.ScanFile(U(dir_ / "x")).text, "ClamAV engine is not ready");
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
  const fs::path deep_threat =
      dir_ / tree_.DeepFile(folder, 49, "infected", std::string("xx") + testing::kThreatMarker + "yy");
  const fs::path deep_clean = dir_ / tree_.DeepFile(folder, 49, "clean", "harmless");
  ASSERT_GT(deep_threat.string().size(), 4900u);
  struct Case {
    const char* name;
    fs::path path;
    ScanFileStatus status;
    std::string text;
  };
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = engine.ScanFile(U(c.path));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.text);
  }
}

TEST_F(ClamAvEngineTest, ReinitializeWithoutDatabaseLeavesItEmpty) {
  ClamAvEngine engine;
  std::string error;
  ASSERT_TRUE(Init(engine, error)) << error;
  fs::remove(dir_ / "database" / testing::kDatabaseFile);
  EXPECT_FALSE(Init(engine, error));
  WriteFile(dir_ / "infected", testing::kThreatMarker);
  EXPECT_EQ(engine.ScanFile(U(dir_ / "infected")).text, "ClamAV engine is not ready");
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
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 8; ++i) {
          const bool bad = (i + t + round) % 2 == 0;
          const auto r = engine.ScanFile(U(dir_ / ((bad ? "bad" : "clean") + std::to_string(i))));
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
