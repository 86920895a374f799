#include "tools/common/scan_failed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sarnovel::tools {
namespace {

std::string Said(const std::string& current_path, const CheckedRoots& roots, bool* named) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* err = ::open_memstream(&text, &size);
  *named = SayChangedRoot(err, "sncli", current_path, roots);
  std::fclose(err);
  std::string said(text, size);
  std::free(text);
  return said;
}

// A scan names a root only when it left that root, as the engine was given it, as its current
// path; the line names it as the user typed it.
TEST(SayChangedRootTest, NamesTheRootTheScanLeftAsItsCurrentPath) {
  CheckedRoots roots;
  roots.kept = {"A/x/sub", "B"};
  roots.resolved = {"/t/A/x/sub", "/t/B"};
  const struct {
    std::string current_path;
    std::string said;
  } cases[] = {
      {"/t/A/x/sub",
       "sncli: A/x/sub: changed after it was checked: no longer the folder /t/A/x/sub, reached without a link; "
       "nothing in it was scanned\n"},
      {"/t/B/file.bin", ""},  // a file the scan reached last
      {"/t/A/x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current_path);
    bool named = false;
    EXPECT_EQ(Said(c.current_path, roots, &named), c.said);
    EXPECT_EQ(named, !c.said.empty());
  }
}

}  // namespace
}  // namespace sarnovel::tools
