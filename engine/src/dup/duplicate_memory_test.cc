// The duplicate scan's memory per file on a generated tree of 200,000 files: the process's own
// peak resident size over a first scan and over a cached rescan, each from a reset peak. A
// figure of the build, not a timing: it holds on a loaded machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/src/hash/hash_cache.h"
#include "engine/src/scan/scan_harness.h"
#include "platform/testing/temp_tree.h"
#include "sarnovel_core.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed memory held back for use-after-free checks would be measured instead of the scan; this
// binary holds only this test.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=0";
}
#endif

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;

// Measured on the tree below (first scan, cached rescan), each from a heap handed back to the
// system: 454-469 and 702-739 bytes a file in a release build, 675-714 and 518-569 under
// AddressSanitizer, whose allocator adds a redzone to each allocation and its shadow and keeps
// what is freed, on 8 CPUs. Since a rescan's paths come from pooled chunks and its lists are
// asked for in huge pages, the rescan measures 683-706 under AddressSanitizer, while a release
// build's rescan of the 200,000-file bench tree kept its peak (112 MiB). The limits leave about
// a fifth for the allocator, the library and more hashing threads (each with its read buffer,
// 16 at most) on larger machines; a change that adds per-file state fails here.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kFirstScanBytesPerFile = 860;
constexpr uint64_t kRescanBytesPerFile = 850;
#else
constexpr uint64_t kFirstScanBytesPerFile = 560;
constexpr uint64_t kRescanBytesPerFile = 890;
#endif

constexpr int kFolders = 400;
constexpr int kFilesPerFolder = 500;

// A /proc/self/status field in bytes.
uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    uint64_t kib = 0;
    if (key == field + ":" && status >> kib) return kib * 1024;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Sets the peak resident size back to the current one.
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// Files of 1 to 600 bytes (a quarter small enough to be keyed by their content, the rest by head
// and tail) with paths of about the length a home's have, one in ten equal to others of its size,
// so every stage (both key forms, whole hashes, rows) runs. Small files keep the tree quick to
// make on a busy disk; the memory per file does not grow with the size.
void MakeTree(const std::string& root) {
  uint32_t x = 12345;
  const auto next = [&x] { return x = x * 1103515245 + 12345; };
  std::string bytes(600, '\0');
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string dir = root + "/documents-and-pictures-" + std::to_string(folder);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const uint32_t r = next() >> 8;
      const bool copy = r % 10 == 0;
      const std::size_t size = copy ? 1 + (r / 10) % 50 * 10 : 1 + (r / 10) % bytes.size();
      if (!copy) {
        for (std::size_t i = 0; i < size; i += 4) bytes[i] = static_cast<char>(next() >> 16);
      } else {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + size);
      }
      const std::string path = dir + "/photo-from-the-holidays-" + std::to_string(file) + ".jpg";
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << path;
      ASSERT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
      ::close(fd);
    }
  }
}

struct Measured {
  sn_status status = SN_FAILURE;
  uint64_t rows = 0;
  uint64_t peak_per_file = 0;
};

// One scan, its handle (and the rows it holds) still alive when the peak is read.
Measured ScanOnce(const testing::ScanRequestTexts& request, uint64_t files) {
  Measured out;
#if defined(__GLIBC__)
  // What an earlier scan freed but the allocator kept would be reused unmeasured: each scan is
  // measured from a heap handed back to the system.
  ::malloc_trim(0);
#endif
  EXPECT_TRUE(ResetPeak());
  const uint64_t before = StatusBytes("VmRSS");
  sn_product_scan* scan = nullptr;
  if (sn_product_scan_create(&scan) != SN_OK) return out;
  out.status = testing::StartScan(scan, request);
  sn_product_scan_report_count(scan, &out.rows);
  const uint64_t peak = StatusBytes("VmHWM");
  sn_product_scan_destroy(scan);
  out.peak_per_file = (peak > before ? peak - before : 0) / files;
  return out;
}

TEST(DuplicateScanMemory, PeakPerFileOnA200000FileTree) {
  // In memory where the system has a tmpfs there: 200,000 files on a disk other jobs keep busy
  // take minutes to make and remove.
  struct stat shm {};
  const bool in_memory = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
  TempTree tree(0755, in_memory ? "/dev/shm" : "");
  MakeTree(tree.Folder("data"));
  if (HasFatalFailure()) return;
  const uint64_t files = uint64_t{kFolders} * kFilesPerFolder;
  testing::ScanRequestTexts request;
  request.mode = SN_MODE_DUPLICATE;
  request.roots = {tree.Path16("data")};
  request.user_home = tree.Path16("home");

  const Measured first = ScanOnce(request, files);
  ASSERT_EQ(first.status, SN_OK);
  ASSERT_GT(first.rows, files / 20) << "the copies form groups";
  const Measured rescan = ScanOnce(request, files);
  ASSERT_EQ(rescan.status, SN_OK);
  EXPECT_EQ(rescan.rows, first.rows);
  EXPECT_FALSE(
      hash::LoadDuplicateHashCache(hash::GetDuplicateCachePath(request.user_home), {}, hash::CurrentUtcFileTime())
          .empty());

  RecordProperty("first_scan_bytes_per_file", std::to_string(first.peak_per_file));
  RecordProperty("rescan_bytes_per_file", std::to_string(rescan.peak_per_file));
  std::printf("peak per file: first scan %llu bytes, cached rescan %llu bytes\n",
              static_cast<unsigned long long>(first.peak_per_file),
              static_cast<unsigned long long>(rescan.peak_per_file));
  EXPECT_LE(first.peak_per_file, kFirstScanBytesPerFile);
  EXPECT_LE(rescan.peak_per_file, kRescanBytesPerFile);
}

}  // namespace
}  // namespace sarnovel::engine
