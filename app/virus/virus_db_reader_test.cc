/*
 * Installs generations one after another while a second thread keeps resolving the active one and
 * reading its manifest and the pointer file. Any text that is cut short or mixed from two installs
 * counts as a fault and stops both loops.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_store.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;

TEST(VirusDbReaderTest, AReaderNeverSeesAPartialPointerOrManifest) {
  platform::testing::TempTree tree;
  const std::string root = tree.Path("store");
  // One generation exists before the reader starts, so finding none active is a fault from its
  // first pass on.
  ASSERT_EQ(InstallOnce(root, "sig-0", "0"), "");
  std::atomic<bool> done{false};
  std::atomic<int> whole_reads{0};
  std::atomic<bool> failed{false};
  // Written by the reader alone and read here only after the join, so it needs no lock; the atomic
  // flag tells the installing loop to stop.
  std::string fault;
  std::thread reader([&] {
    while (!done.load() && fault.empty()) {
      const std::string active = N(ResolveActiveVirusDbDirIn(W(root), u""));
      if (active.empty()) {
        fault = "no active generation";
        break;
      }
      VirusDbManifest manifest;
      // The generation may be pruned between the two reads; what is read must be whole.
      if (!ReadVirusDbManifest(W(active), manifest)) continue;
      // The digest and file name both contain the tag, so a manifest cut off after its tag line
      // fails on the empty file name.
      if (manifest.file_md5 != "0123456789ABCDEF" + manifest.tag ||
          manifest.file_name != "daily-" + manifest.tag + ".7z") {
        fault = "partial manifest in " + active;
      }
      const std::string pointer = TempTree::Read(root + "/current.generation");
      if (!pointer.empty() &&
          (pointer.back() != '\n' || !IsVirusDbGenerationName(pointer.substr(0, pointer.size() - 1)))) {
        fault = "partial pointer '" + pointer + "'";
      }
      if (!fault.empty()) failed.store(true);
      whole_reads.fetch_add(1);
    }
    if (!fault.empty()) failed.store(true);
  });
  for (int i = 1; i <= 100 && !failed.load(); ++i) {
    ASSERT_EQ(InstallOnce(root, "sig-" + std::to_string(i), std::to_string(i)), "");
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(fault, "");
  EXPECT_GT(whole_reads.load(), 0);
}

}  // namespace
}  // namespace sarnovel::virus
