/*
 * Supplies a small walk and filters, written on plain POSIX calls, for tests of scans that take
 * their file functions from a replaceable ScanFiles set. The constructor of TestScanFiles installs
 * the set and keeps the one it displaced, and the destructor puts that one back. Objects whose
 * lifetimes overlap must therefore end in reverse order of creation.
 */
#include "engine/src/large/test_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/src/scan/product_scan.h"
#include "platform/os/file_time.h"
#include "platform/text/utf.h"

namespace sarnovel::engine::testing {
namespace {

sn_status PrepareRoots(const std::vector<std::u16string>& roots, std::vector<std::u16string>* out) {
  std::vector<std::u16string> sorted = roots;
  // Shortest first, so a parent is kept before its subfolders are compared with it: "/a/b", "/ab",
  // "/a" become "/a", "/ab", "/a/b". Then "/a/b" is dropped as nested, while "/ab" stays because
  // its next character after "/a" is no slash.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  for (const auto& root : sorted) {
    const bool nested = std::any_of(out->begin(), out->end(), [&](const std::u16string& kept) {
      return root == kept || (root.size() > kept.size() && root.compare(0, kept.size(), kept) == 0 &&
                              (kept.back() == u'/' || root[kept.size()] == u'/'));
    });
    if (!nested) out->push_back(root);
  }
  return SN_OK;
}

sn_status Walk(const std::u16string& root, const OwnedRequest&, sn_file_callback callback, void* context,
               sn_product_scan* scan) {
  // A stack instead of recursion: the files of a folder are reported first, in name order, then
  // its subfolders from the last name back.
  std::vector<std::string> stack{platform::Utf16ToUtf8Lossless(root)};
  while (!stack.empty()) {
    if (IsScanCancelled(scan)) return SN_CANCELLED;
    const std::string folder = stack.back();
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    // Names are collected and the folder closed before any callback runs, so one directory handle
    // is open at a time however deep the tree.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      if (IsScanCancelled(scan)) return SN_CANCELLED;
      const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat info {};
      // lstat describes a link itself, so a link is neither folder nor regular file below and
      // drops out. An entry that vanished since the listing is skipped.
      if (::lstat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        stack.push_back(path);
      } else if (S_ISREG(info.st_mode)) {
        const uint64_t ticks = platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(info.st_mtim));
        try {
          // Both strings are temporaries that die when the call returns, so a callback must copy
          // what it keeps.
          callback(context, platform::Utf8ToUtf16Lossless(path).c_str(), info.st_size, ticks,
                   platform::Utf8ToUtf16Lossless(name).c_str());
        } catch (...) {
          return SN_FAILURE;
        }
      }
    }
  }
  return SN_OK;
}

bool IsSystemFile(const char16_t* path) {
  const std::u16string_view p(path);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name.
  const std::u16string_view name = p.substr(p.find_last_of(u"\\/") + 1);
  return name == u"pagefile.sys" || name == u"hiberfil.sys";
}

uint32_t LargeInclude(const char16_t* path, int64_t size, const OwnedRequest&) {
  // A file of exactly 10485760 bytes is left out.
  return size > 10 * 1024 * 1024 && !IsSystemFile(path) ? 1 : 0;
}

uint32_t Classify(const char16_t* path) {
  const std::u16string_view p(path);
  if (p.ends_with(u".zip")) return SN_TYPE_ARCHIVES;
  if (p.ends_with(u".MKV") || p.ends_with(u".mkv")) return SN_TYPE_MEDIA;
  return SN_TYPE_OTHER;
}

uint32_t DuplicateInclude(const char16_t* path, const OwnedRequest&) { return IsSystemFile(path) ? 0 : 1; }

}  // namespace

TestScanFiles::TestScanFiles()
    : previous_(ReplaceScanFiles(ScanFiles{PrepareRoots, Walk, LargeInclude, Classify, DuplicateInclude})) {}

TestScanFiles::~TestScanFiles() { ReplaceScanFiles(previous_); }

}  // namespace sarnovel::engine::testing
