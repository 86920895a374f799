// Settings files interoperate with Python's configparser reading and writing UTF-16.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/foundation/base/file_ini.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

// POSIX leaves this declaration to the program; passing it on gives the child the same
// environment, including PATH.
extern char** environ;

namespace sarnovel {
namespace {

using platform::testing::TempTree;

// Runs python3 with `script` and its arguments; returns the exit status and its stdout.
int RunPython(const std::string& script, const std::vector<std::string>& args, std::string* out) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only stdout is captured; Python's error messages still go to the test's own stderr.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> argv_s = {"python3", "-c", script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of argv_s, which must stay unchanged until the spawn
  // call returns.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns its error number directly; then there is no child to wait for, only the
  // read end to close.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  // Reading ends when no process holds the write end any more, which is why the parent closed its
  // own copy above.
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  // The wait comes after the output is drained; a child blocked on a full pipe would otherwise
  // never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Prints every section and key as "section|key|value" lines, in file order.
constexpr char kDump[] = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None)
with open(sys.argv[1], encoding='utf-16') as f:
    cp.read_file(f)
for s in cp.sections():
    for k, v in cp.items(s):
        sys.stdout.buffer.write(f'{s}|{k}|{v}\n'.encode('utf-8'))
)";

// Python's utf-16 codec writes a byte-order mark first, and configparser puts spaces around '=',
// so the reader has to cope with both.
constexpr char kWrite[] = R"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None)
cp['App'] = {'lang': 'zh_CN', 'title': '磁盘清理', 'greeting': 'Привет'}
cp['LangConfig'] = {'name': 'Русский', 'count': '3'}
with open(sys.argv[1], 'w', encoding='utf-16') as f:
    cp.write(f)
)";

TEST(FileIniPython, PythonReadsWhatCFileIniWrote) {
  TempTree tree;
  const std::string path = tree.Path("config.ini");
  CFileIni ini;
  ini.SetFile(platform::Utf8ToUtf16Lossless(path));
  ini.SetSection(u"App");
  ASSERT_TRUE(ini.SetString(u"lang", u"zh_CN"));
  ASSERT_TRUE(ini.SetString(u"title", u"磁盘清理工具"));
  ASSERT_TRUE(ini.SetInt(u"count", 12));
  ini.SetSection(u"LangConfig");
  ASSERT_TRUE(ini.SetString(u"name", u"Українська мова"));
  // Going back to the first section after a second one exists checks that an edit lands inside its
  // section, not at the end of the file.
  ini.SetSection(u"App");
  ASSERT_TRUE(ini.SetString(u"title", u"磁盘清理"));  // edited in place

  std::string out;
  ASSERT_EQ(RunPython(kDump, {path}, &out), 0) << out;
  // The title still stands between lang and count although it was written last, so the edit
  // replaced the line where it was.
  EXPECT_EQ(out,
            "App|lang|zh_CN\n"
            "App|title|磁盘清理\n"
            "App|count|12\n"
            "LangConfig|name|Українська мова\n");
}

TEST(FileIniPython, CFileIniReadsAndEditsWhatPythonWrote) {
  TempTree tree;
  const std::string path = tree.Path("py.ini");
  std::string ignored;
  ASSERT_EQ(RunPython(kWrite, {path}, &ignored), 0);
  CFileIni ini;
  ini.SetFile(platform::Utf8ToUtf16Lossless(path));
  // The lower-case section here and the upper-case key below differ from what Python wrote, so
  // both lookups must ignore case.
  ini.SetSection(u"app");
  EXPECT_EQ(ini.GetString(u"LANG", u""), u"zh_CN");
  EXPECT_EQ(ini.GetString(u"title", u""), u"磁盘清理");
  EXPECT_EQ(ini.GetString(u"greeting", u""), u"Привет");
  ini.SetSection(u"LangConfig");
  EXPECT_EQ(ini.GetString(u"name", u""), u"Русский");
  EXPECT_EQ(ini.GetInt(u"count", 0), 3);

  // One existing key and one new key are written, to cover replacing a line as well as adding one.
  ASSERT_TRUE(ini.SetString(u"name", u"中文"));
  ASSERT_TRUE(ini.SetString(u"extra", u"новое"));
  std::string out;
  ASSERT_EQ(RunPython(kDump, {path}, &out), 0) << out;
  // The App section must come through unchanged, and the new key must follow count within
  // LangConfig.
  EXPECT_EQ(out,
            "App|lang|zh_CN\n"
            "App|title|磁盘清理\n"
            "App|greeting|Привет\n"
            "LangConfig|name|中文\n"
            "LangConfig|count|3\n"
            "LangConfig|extra|новое\n");
}

}  // namespace
}  // namespace sarnovel
