#include "app/virus/virus_db_install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "app/foundation/formats/digest_text.h"
#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_install_lock.h"
#include "app/virus/virus_db_store.h"
#include "platform/sys/child_process.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using platform::testing::ScopedFolders;
using platform::testing::TempTree;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.Path("store");
    platform::FolderInputs inputs;
    inputs.program_folder = tree_.Folder("program", 0700);  // the event log; 7-Zip is /usr/bin/7zz
    inputs.home = tree_.Path("home");
    folders_.emplace(inputs);
  }

  // An archive of one folder holding main.cvd with `content` (and a second file).
  std::string MakeArchive(const std::string& name, const std::string& content, const std::string& options = "") {
    const std::string src = tree_.Folder("src-" + name);
    tree_.Folder("src-" + name + "/db");
    WriteAll(src + "/db/main.cvd", content);
    WriteAll(src + "/db/daily.cld", std::string(200000, 'd') + name);
    const std::string archive = tree_.Path(name);
    platform::ChildProcess child;
    platform::ChildSpawnOptions spawn;
    spawn.argv = {"/bin/sh", "-c",
                  "cd '" + src + "' && exec /usr/bin/7zz a -bd -y " + options + " '" + archive + "' db >/dev/null"};
    EXPECT_EQ(child.Start(spawn), 0u);
    child.Wait(-1);
    EXPECT_EQ(child.exit_code(), 0);
    return archive;
  }

  TempTree tree_;
  std::optional<ScopedFolders> folders_;
  std::string root_;
};

// Four installs of four archives at once, ten rounds: each run either installs its own archive
// or says the store was busy, and the active generation always holds the main.cvd its manifest
// names. Odd rounds do not wait for the lock, even rounds wait until it is free.
TEST_F(InstallTest, FourInstallsAtOnceNeverMixTwoArchives) {
  constexpr int kRuns = 4;
  std::vector<std::string> archives, contents;
  for (int k = 0; k < kRuns; ++k) {
    contents.push_back("signatures of archive " + std::to_string(k) + std::string(100000 + k * 1000, 'a' + k));
    archives.push_back(MakeArchive("db-" + std::to_string(k) + ".7z", contents.back()));
  }
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool wait = round % 2 == 0;
    std::atomic<int> ready{0};
    std::vector<std::u16string> errors(kRuns);
    std::vector<char> ok(kRuns, 0);  // one byte per run: vector<bool> shares bytes between threads
    std::vector<std::thread> threads;
    for (int k = 0; k < kRuns; ++k) {
      threads.emplace_back([&, k] {
        VirusDbInstallOptions options;
        options.lock_wait = wait ? std::chrono::milliseconds(120000) : std::chrono::milliseconds(0);
        const VirusDbManifest manifest{"md5-" + std::to_string(k), "r" + std::to_string(round),
                                       "db-" + std::to_string(k) + ".7z"};
        ready.fetch_add(1);
        while (ready.load() < kRuns) std::this_thread::yield();
        std::u16string generation;
        ok[k] = InstallVirusDbArchive(W(root_), W(archives[k]), manifest, options, generation, errors[k]);
      });
    }
    for (std::thread& t : threads) t.join();
    int installed = 0;
    for (int k = 0; k < kRuns; ++k) {
      if (ok[k]) {
        ++installed;
      } else {
        EXPECT_EQ(N(errors[k]), N(kVirusDbStoreBusy)) << "run " << k;
      }
    }
    EXPECT_GE(installed, 1);
    if (wait) {
      EXPECT_EQ(installed, kRuns);
    }
    const std::string active = N(ResolveActiveVirusDbDirIn(W(root_), u""));
    ASSERT_FALSE(active.empty());
    VirusDbManifest manifest;
    ASSERT_TRUE(ReadVirusDbManifest(W(active), manifest));
    EXPECT_EQ(manifest.tag, "r" + std::to_string(round));
    const int k = manifest.file_name[3] - '0';
    ASSERT_TRUE(k >= 0 && k < kRuns) << manifest.file_name;
    EXPECT_EQ(manifest.file_md5, "md5-" + std::to_string(k));
    EXPECT_TRUE(ok[k]);
    EXPECT_EQ(TempTree::Read(active + "/main.cvd"), contents[k]) << "main.cvd of another archive";
    EXPECT_FALSE(Exists(root_ + "/.staging"));
  }
}

// A damaged last entry fails the extraction after the others were written; nothing of it stays.
TEST_F(InstallTest, AFailedInstallLeavesNoStagingBehind) {
  const std::string good = MakeArchive("good.7z", "sig-good");
  std::u16string generation, error;
  ASSERT_TRUE(InstallVirusDbArchive(W(root_), W(good), {"m", "t", "good.7z"}, {}, generation, error)) << N(error);

  // Stored, not solid: each file is its own stream; the last one ends where the header starts.
  const std::string stored = MakeArchive("hostile.7z", std::string(300000, 'h'), "-m0=Copy -ms=off -mhc=off");
  std::string bytes = TempTree::Read(stored);
  uint64_t next_header = 0;
  for (int i = 7; i >= 0; --i) next_header = (next_header << 8) | static_cast<unsigned char>(bytes[12 + i]);
  const size_t end_of_data = 32 + next_header;
  ASSERT_LT(end_of_data, bytes.size());
  for (size_t i = end_of_data - 64; i < end_of_data; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xA5);
  WriteAll(stored, bytes);

  // The limit case too: refused before anything is extracted, and staging still goes. A wrong
  // MD5 is refused before the store is touched at all.
  const std::string zeros(32, '0');
  const struct {
    const char* name;
    uint64_t limit;
    std::string expected_md5;
    std::string error_start;
  } rows[] = {{"damaged last entry", kDefaultMaxUnpackedBytes, "", "7z 解压失败 (exit="},
              {"over the limit", 1000, "", "病毒库解压后过大 ("},
              {"wrong MD5", kDefaultMaxUnpackedBytes, zeros,
               "archive MD5 mismatch: expected " + zeros + ", archive has " + N(Md5HexOfFile(W(stored)))}};
  const std::vector<std::string> store_before = ListNames(root_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VirusDbInstallOptions options;
    options.max_unpacked_bytes = row.limit;
    options.expected_md5 = row.expected_md5;
    EXPECT_FALSE(InstallVirusDbArchive(W(root_), W(stored), {"m2", "t2", "hostile.7z"}, options, generation, error));
    EXPECT_EQ(N(error).rfind(row.error_start, 0), 0u) << N(error);
    EXPECT_FALSE(Exists(root_ + "/.staging"));
    EXPECT_EQ(TempTree::Read(N(ResolveActiveVirusDbDirIn(W(root_), u"")) + "/main.cvd"), "sig-good");
    EXPECT_EQ(ListNames(root_ + "/.versions").size(), 1u);
    EXPECT_EQ(ListNames(root_), store_before);
  }
  // The right MD5, in capitals, installs.
  std::string md5 = N(Md5HexOfFile(W(good)));
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  VirusDbInstallOptions options;
  options.expected_md5 = md5;
  EXPECT_TRUE(InstallVirusDbArchive(W(root_), W(good), {md5, "t3", "good.7z"}, options, generation, error)) << N(error);
}

}  // namespace
}  // namespace sarnovel::virus
