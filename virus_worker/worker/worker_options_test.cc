/*
 * Checks option parsing through a table of argument lists with expected results, then checks the
 * real program folder on the running test binary.
 */
#include "virus_worker/worker/worker_options.h"

#include <gtest/gtest.h>

namespace sarnovel::virus {
namespace {

TEST(WorkerOptions, ParseTable) {
  struct Case {
    const char* name;
    std::vector<std::u16string> args;
    std::u16string exe;
    bool ok;
    std::string error;
    std::u16string database, certs;
  };
  // Rows with ok false leave both folders empty because the loop doesn't compare them.
  const Case cases[] = {
      {"defaults beside the program", {}, u"/opt/w", true, "", u"/opt/w/database", u"/opt/w/certs"},
      {"program folder ends with a slash", {}, u"/", true, "", u"/database", u"/certs"},
      {"no program folder", {}, u"", true, "", u"database", u"certs"},
      {"both given", {u"--database", u"/db", u"--certs", u"/c"}, u"/opt/w", true, "", u"/db", u"/c"},
      {"last one wins", {u"--database", u"/a", u"--database", u"/b"}, u"/w", true, "", u"/b", u"/w/certs"},
      {"value that looks like an option", {u"--certs", u"--database"}, u"/w", true, "", u"/w/database", u"--database"},
      {"other capitals", {u"--Database", u"/db"}, u"/w", false, "unknown worker option", u"", u""},
      {"stray value", {u"/db"}, u"/w", false, "unknown worker option", u"", u""},
      {"--certs last", {u"--certs"}, u"/w", false, "--certs requires a path", u"", u""},
      {"--database empty", {u"--database", u""}, u"/w", false, "--database requires a path", u"", u""},
  };
  for (const auto& c : cases) {
    // All rows share the same assertions, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    WorkerOptions options;
    // Starting from a non-empty text makes the successful rows prove that the parser clears error;
    // with an empty start they would pass even if it didn't.
    std::string error = "stale";
    EXPECT_EQ(ParseWorkerOptions(c.args, c.exe, options, error), c.ok);
    EXPECT_EQ(error, c.error);
    // A failed parse has already written defaults into options, so comparing folders there would
    // fail against the empty columns.
    if (c.ok) {
      EXPECT_EQ(options.database_folder, c.database);
      EXPECT_EQ(options.certs_folder, c.certs);
    }
  }
}

TEST(WorkerOptions, ModuleDirectoryIsTheTestProgramsFolder) {
  const std::u16string dir = GetModuleDirectory();
  // ASSERT ends the test here on an empty result, since front() and back() on an empty string are
  // undefined.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), u'/');
  EXPECT_NE(dir.back(), u'/');
}

}  // namespace
}  // namespace sarnovel::virus
