#include "tools/sncli/options.h"

#include <gtest/gtest.h>

namespace sarnovel::tools {
namespace {

TEST(SncliOptions, Table) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    unsigned mode;
    size_t roots;
  } cases[] = {
      {"defaults", {}, true, 1, 0},
      {"positional folders", {"/a", "/b"}, true, 1, 2},
      {"junk", {"--mode", "junk", "--rules", "/r.xml"}, true, 0, 0},
      {"dup with roots", {"--mode", "dup", "--root", "/a", "/b"}, true, 2, 2},
      {"unknown mode", {"--mode", "virus"}, false, 0, 0},
      {"missing value", {"--root"}, false, 0, 0},
      {"empty value", {"--home", ""}, false, 0, 0},
      {"unknown option", {"--fast"}, false, 0, 0},
      {"clean default", {"--mode", "junk", "--clean-default-selected", "--pause-before-clean", "/g"}, true, 0, 0},
      {"clean rows", {"--mode", "dup", "--clean-rows", "all-but-first-per-group", "/d"}, true, 2, 1},
      {"clean rows without value", {"--clean-rows"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    std::string error;
    ASSERT_EQ(ParseOptions(c.args, &options, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(options.mode, c.mode);
      EXPECT_EQ(options.roots.size(), c.roots);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace sarnovel::tools
