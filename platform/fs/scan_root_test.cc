#include "platform/fs/scan_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sarnovel::platform {
namespace {

bool ByLength(const std::string& a, const std::string& b) { return a.size() < b.size(); }

// A plain prefix test is enough here: the callers' own path rules are tested with them.
bool UnderOrSame(const std::string& root, const std::string& earlier) {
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

}  // namespace
}  // namespace sarnovel::platform
