/*
 * Checks the driver's argument parsing with a table of command lines, then the values ParseRowIds
 * produces. Both work on strings alone, so the paths in the table need not exist.
 */
#include "tools/sncli/options.h"

#include <gtest/gtest.h>

namespace sarnovel::tools {
namespace {

// To cover a new case, add a row to the table. For a refused command line `mode` and `roots` are
// not compared, so those rows just hold 0.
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
      {"largest row id", {"--clean-rows", "0,18446744073709551615"}, true, 1, 0},
      {"row id past 2^64-1", {"--clean-rows", "18446744073709551616"}, false, 0, 0},
      {"long row id", {"--clean-rows", "1,99999999999999999999999"}, false, 0, 0},
      {"empty row id", {"--clean-rows", "1,,2"}, false, 0, 0},
      {"trailing comma", {"--clean-rows", "1,"}, false, 0, 0},
      {"signed row id", {"--clean-rows", "-1"}, false, 0, 0},
      {"values after '='", {"--mode=dup", "--root=/a", "--clean-rows=1,2", "/b"}, true, 2, 2},
      {"a value holding '='", {"--root=/a=b"}, true, 1, 1},
      {"empty value after '='", {"--home="}, false, 0, 0},
      {"a flag given a value", {"--protect=yes"}, false, 0, 0},
      {"junk with a folder", {"--mode", "junk", "/a"}, false, 0, 0},
      {"junk with a root option", {"--root", "/a", "--mode=junk"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    // All rows share the same assertions, so a failure needs the name to show which row it came
    // from.
    SCOPED_TRACE(c.name);
    // Fresh for each row, so no root or mode carries over from the row before.
    Options options;
    std::string error;
    // Stops the whole table at the first wrong answer, since the checks below depend on it.
    ASSERT_EQ(ParseOptions(c.args, &options, &error), c.ok);
    if (c.ok) {
      EXPECT_EQ(options.mode, c.mode);
      EXPECT_EQ(options.roots.size(), c.roots);
    } else {
      // Only asks that some message is there; the wording is not fixed by this table.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(SncliOptions, RowIdsKeepTheirValue) {
  std::vector<uint64_t> ids;
  std::string error;
  ASSERT_TRUE(ParseRowIds("7,0,18446744073709551615,007", &ids, &error));
  // Order and repeats are kept, and 007 reads as decimal 7, the same id as the first item.
  EXPECT_EQ(ids, (std::vector<uint64_t>{7, 0, UINT64_MAX, 7}));
  // One more than the largest 64-bit value: a wrapping parser would return 0 instead of failing.
  EXPECT_FALSE(ParseRowIds("18446744073709551616", &ids, &error));
  EXPECT_EQ(error, "row id out of range: '18446744073709551616'");
}

}  // namespace
}  // namespace sarnovel::tools
