/*
 * Tests the dropping of nested roots on plain strings and the root check on a real folder tree
 * under /tmp. The first passes its own order and cover test to the template, so it touches no
 * file. The second builds a folder, a link to it, a file and a closed folder, compares fault,
 * errno and real path for each root, then removes the link's target and checks again.
 */
#include "platform/fs/scan_root.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sarnovel::platform {
namespace {

// An outer root is shorter than what lies below it, so this order has it kept before they are
// compared with it. Roots of equal length count as equal, which leaves them in input order.
bool ByLength(const std::string& a, const std::string& b) { return a.size() < b.size(); }

// A plain prefix test is enough here: the callers' own path rules are tested with them.
bool UnderOrSame(const std::string& root, const std::string& earlier) {
  // With "/a" kept, "/ab" matches the prefix but has 'b' at index 2, so it is not covered. "/"
  // ends in the separator itself, so "/x" needs the back() test. A root shorter than `earlier`
  // already fails the compare, which keeps the index in range.
  return root.compare(0, earlier.size(), earlier) == 0 &&
         (root.size() == earlier.size() || earlier.back() == '/' || root[earlier.size()] == '/');
}

TEST(DropNestedRoots, KeepsTheOuterRootsInTheCallersOrder) {
  const struct {
    const char* name;
    std::vector<std::string> roots;
    std::vector<std::string> kept;
  } cases[] = {
      {"nothing", {}, {}},
      {"inner before outer", {"/a/b/c", "/a/b", "/a"}, {"/a"}},
      {"equal lengths keep their input order", {"/bb", "/aa", "/bb/x"}, {"/bb", "/aa"}},
      {"the same root twice", {"/a", "/a"}, {"/a"}},
      {"a sibling sharing a prefix stays", {"/ab", "/a"}, {"/a", "/ab"}},
      {"under the top folder", {"/x", "/"}, {"/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> roots = c.roots;
    DropNestedRoots(&roots, ByLength, UnderOrSame);
    EXPECT_EQ(roots, c.kept);
  }
}

TEST(CheckScanRoot, NamesWhyARootCannotBeScanned) {
  char pattern[] = "/tmp/scan-root-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // The expected paths are compared with realpath's result, so the tree's own path must be free of
  // links as well.
  const std::filesystem::path tree = std::filesystem::canonical(pattern);
  std::filesystem::create_directories(tree / "folder");
  std::filesystem::create_directory_symlink(tree / "folder", tree / "link");
  std::ofstream(tree / "file") << "x";
  std::filesystem::create_directories(tree / "closed");
  std::filesystem::permissions(tree / "closed", std::filesystem::perms::none);
  // Root reads any folder: the closed one is then a folder like any other.
  const bool closed_is_closed = ::geteuid() != 0;
  // "file/below" and "file" both give ENOTDIR but at different steps: stat fails on the first,
  // while the second passes stat and fails to open as a folder.
  const struct {
    std::string root;
    ScanRootFault fault;
    int error;
    std::string resolved;
  } cases[] = {
      {(tree / "folder").string(), ScanRootFault::kNone, 0, (tree / "folder").string()},
      {(tree / "link").string(), ScanRootFault::kNone, 0, (tree / "folder").string()},
      {(tree / "folder/../folder/").string(), ScanRootFault::kNone, 0, (tree / "folder").string()},
      {(tree / "gone").string(), ScanRootFault::kNotReached, ENOENT, ""},
      {(tree / "file/below").string(), ScanRootFault::kNotReached, ENOTDIR, ""},
      {(tree / "file").string(), ScanRootFault::kNotOpened, ENOTDIR, ""},
      {(tree / "closed").string(), closed_is_closed ? ScanRootFault::kNotOpened : ScanRootFault::kNone,
       closed_is_closed ? EACCES : 0, closed_is_closed ? "" : (tree / "closed").string()},
      {"/proc", ScanRootFault::kPseudoFileSystem, 0, ""},
      {"", ScanRootFault::kEmptyPath, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const ScanRootCheck check = CheckScanRoot(c.root);
    EXPECT_EQ(check.fault, c.fault);
    EXPECT_EQ(check.error, c.error);
    EXPECT_EQ(check.resolved, c.resolved);
  }
  // A folder that disappears after it was checked is refused when checked again.
  std::filesystem::remove(tree / "folder");
  // The link itself is still there, but stat follows it to the missing folder.
  EXPECT_EQ(CheckScanRoot((tree / "link").string()).fault, ScanRootFault::kNotReached);
  // Without its permissions back, the closed folder could stop remove_all for an ordinary user.
  std::filesystem::permissions(tree / "closed", std::filesystem::perms::owner_all);
  std::filesystem::remove_all(tree);
}

}  // namespace
}  // namespace sarnovel::platform
