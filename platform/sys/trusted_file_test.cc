/*
 * Builds small trees of folders, files and links on the real file system, gives them owners and
 * modes, and compares the verdict of the walk with the one expected. One table drives the walk
 * itself, another exchanges an entry in the moment between judging and use, and two shorter tests
 * cover a folder opened by its path and a run as another user. The changes of owner need root,
 * which is also the owner that expected texts name. The first two tables lay out a fresh tree for
 * every row, so a change cannot leak into the next one.
 */
#include "platform/sys/trusted_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/sys/process_spawn.h"

#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::TempTree;

// A program folder "prog" with a module beside the program and one in "prog/sub"; each case
// changes one thing and names the entry the check must stop at.
TEST(TrustedFileTest, TheFileAndEveryFolderUpToTheProgramFolder) {
  // A row starts from a tree the check accepts, so its one change is what turns the verdict; where
  // the change is empty, `module` alone decides, as with the missing file. `failing` is compared
  // as a whole path and `says` as a part of the diagnostic, so a row can quote as much of the
  // owner and mode as it needs.
  struct Case {
    const char* name;
    const char* module;  // relative to the tree
    std::function<void(const TempTree&)> change;
    bool trusted;
    const char* failing;  // relative to the tree; empty when trusted
    const char* says;
  } cases[] = {
      {"root's files in root's folders", "prog/sub/mod.so", [](const TempTree&) {}, true, "", ""},
      {"a module owned by another user", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog/mod.so").c_str(), 65534, 65534), 0); }, false,
       "prog/mod.so", "belongs to another user: owner nobody (65534) mode 0755"},
      {"a module others can write", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/mod.so").c_str(), 0757), 0); }, false, "prog/mod.so",
       "can be written by others"},
      {"a module its group can write", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/mod.so").c_str(), 0775), 0); }, false, "prog/mod.so",
       "can be written by others"},
      {"a subfolder others can write", "prog/sub/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/sub").c_str(), 0777), 0); }, false, "prog/sub",
       "can be written by others"},
      {"a program folder others can write", "prog/sub/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog").c_str(), 01777), 0); }, false, "prog",
       "can be written by others"},
      {"a program folder of another user", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog").c_str(), 65534, 65534), 0); }, false, "prog",
       "belongs to another user"},
      {"a link to a module in an open folder", "prog/mod.so",
       [](const TempTree& t) {
         // The sticky bit keeps others from removing entries they do not own, but they can still
         // add their own, so 01777 has to be refused like 0777.
         t.Folder("open", 01777);
         // chmod is not subject to the umask, so the write bit for others is there whatever mode
         // the folder was created with.
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 01777), 0);
         t.Write("open/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/mod.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link into a closed folder inside an open one", "prog/mod.so",
       [](const TempTree& t) {
         // The file's own folder is closed, so a check of that folder alone would pass. Whoever
         // can write `open` can rename `closed` away and put another folder in its place, which is
         // why the walk has to stop at `open`.
         t.Folder("open/closed", 0755);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         t.Write("open/closed/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/closed/mod.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link to a link into a closed folder inside an open one", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("open/closed", 0755);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         t.Write("open/closed/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         // Two hops: prog/mod.so leads to prog/sub/hop.so, whose folder passes, and that one leads
         // into open/closed. Judging just the way to the first target would accept it.
         t.Symlink(t.Path("open/closed/mod.so"), "prog/sub/hop.so");
         t.Symlink(t.Path("prog/sub/hop.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link into closed folders beside the program folder", "prog/mod.so",
       [](const TempTree& t) {
         // `lib` is no part of `prog`, yet the link is accepted: its target may lie outside `top`
         // as long as the folders walked to it pass, here `lib` and then `deep`.
         t.Folder("lib/deep", 0755);
         t.Write("lib/deep/mod.so", "m");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("lib/deep/mod.so"), "prog/mod.so");
       },
       true, "", ""},
      {"a link into a folder of the program folder", "prog/mod.so",
       [](const TempTree& t) {
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("prog/sub/mod.so"), "prog/mod.so");
       },
       true, "", ""},
      {"a standing link through a folder others can write", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("open");
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         t.Folder("closed");
         t.Write("closed/mod.so", "m");
         // The file at the end lies in a closed folder, but the middle link does not: others could
         // replace open/l2 and send the walk elsewhere. The folder that holds a link counts as
         // much as the one that holds the file.
         t.Symlink(t.Path("closed/mod.so"), "open/l2");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/l2"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a folder of the program folder linked into a closed folder inside an open one", "prog/sub/mod.so",
       [](const TempTree& t) {
         // Here the link stands for a folder in the middle of the path, not for the file at its
         // end. prog/sub/mod.so becomes open/closed/sub/mod.so, and `open` must be judged on that
         // way too.
         t.Folder("open/closed/sub", 0755);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         ASSERT_EQ(::chmod(t.Write("open/closed/sub/mod.so", "planted").c_str(), 0755), 0);
         // rmdir takes only an empty folder, so the module goes before its folder, and the folder
         // before the link that takes its name.
         ASSERT_EQ(::unlink(t.Path("prog/sub/mod.so").c_str()), 0);
         ASSERT_EQ(::rmdir(t.Path("prog/sub").c_str()), 0);
         t.Symlink(t.Path("open/closed/sub"), "prog/sub");
       },
       false, "open", "can be written by others"},
      {"a relative link up and into closed folders", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("lib");
         t.Write("lib/mod.so", "m");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         // A relative target starts from the folder that holds the link: from `prog`, `..` is the
         // root of the tree, and lib/./mod.so below it is lib/mod.so.
         t.Symlink("../lib/./mod.so", "prog/mod.so");
       },
       true, "", ""},
      {"a loop of links", "prog/mod.so",
       [](const TempTree& t) {
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         // The link leads to itself, so following it would never end. The verdict names the link
         // and does not call it missing, since the entry is there.
         t.Symlink("mod.so", "prog/mod.so");
       },
       false, "prog/mod.so", "cannot be opened"},
      {"a missing module", "prog/none.so", [](const TempTree&) {}, false, "prog/none.so", "is missing"},
      {"a missing folder on the way", "prog/none/mod.so", [](const TempTree&) {}, false, "prog/none", "is missing"},
      {"a file where a folder is on the way", "prog/mod.so/x.so", [](const TempTree&) {}, false, "prog/mod.so",
       "is a regular file, not a folder: owner root (0) mode 0755"},
      {"a folder in the module's place", "prog/sub", [](const TempTree&) {}, false, "prog/sub",
       "is a folder, not a regular file: owner root (0) mode 0755"},
      {"a FIFO in the module's place", "prog/fifo.so", [](const TempTree& t) { t.Fifo("prog/fifo.so"); }, false,
       "prog/fifo.so", "is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Folder("prog/sub");
    // The expected texts quote mode 0755, so it is set by chmod, which the umask cannot change.
    for (const char* file : {"prog/mod.so", "prog/sub/mod.so"})
      ASSERT_EQ(::chmod(tree.Write(file, "m").c_str(), 0755), 0);
    c.change(tree);
    // `top` is `prog`, so the folders above it, the root of the tree among them, have no say in
    // the verdict.
    const TrustVerdict verdict = CheckTrustedFile(tree.Path(c.module), tree.Path("prog"));
    EXPECT_EQ(verdict.trusted, c.trusted);
    if (c.trusted) continue;
    EXPECT_EQ(verdict.entry, tree.Path(c.failing));
    const std::string line = verdict.Describe();
    // rfind from position 0 tests for a prefix. The space after the path keeps a line about
    // "prog/sub" from passing for one about "prog".
    EXPECT_EQ(line.rfind(tree.Path(c.failing) + " ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

// Between the judging and the use (the seam), the test exchanges the judged entry with another
// user's; what each caller uses is still what was judged: a file read, a library mapped, a
// program started and a folder whose file is then opened.
TEST(TrustedFileTest, WhatIsUsedIsWhatWasJudged) {
  // `use` returns what it got as text, so a refusal, a failed load and the other user's content
  // each show as a different string when the comparison fails.
  struct Use {
    const char* name;
    const char* entry;  // judged, then exchanged with "theirs/<entry>"
    std::function<void(const TempTree&)> lay_out;
    std::function<std::string(const TempTree&, const std::string& path)> use;  // what it got
    const char* judged;
  } uses[] = {
      {"a file read", "prog/rules.xml",
       [](const TempTree& t) {
         t.Write("prog/rules.xml", "judged");
         t.Write("theirs/prog/rules.xml", "theirs");
       },
       [](const TempTree& t, const std::string& path) -> std::string {
         UniqueFd fd;
         if (!OpenTrustedFile(path, t.Path("prog"), &fd).trusted) return "refused";
         char text[16] = {};
         // read returns -1 on failure, which the clamp turns into an empty string instead of a
         // huge size; that differs from "judged" and fails the row.
         return std::string(text, static_cast<size_t>(std::max<ssize_t>(0, ::read(fd.get(), text, sizeof text))));
       },
       "judged"},
      {"a library mapped", "prog/mod.so",
       [](const TempTree& t) {
         // dlopen needs a real library to succeed, and zlib can be told by a symbol of its own.
         // The other side is plain text, so mapping it by mistake ends in "not loaded".
         t.Write("prog/mod.so", TempTree::Read("/lib/x86_64-linux-gnu/libz.so.1"));
         t.Write("theirs/prog/mod.so", "not a library");
       },
       [](const TempTree& t, const std::string& path) -> std::string {
         UniqueFd fd;
         if (!OpenTrustedFile(path, t.Path("prog"), &fd).trusted) return "refused";
         // Loading by `path` would reach the exchanged file by now; the name made from the
         // descriptor still leads to the file that was judged.
         void* library = ::dlopen(DescriptorPath(fd.get()).c_str(), RTLD_NOW | RTLD_LOCAL);
         if (library == nullptr) return std::string("not loaded: ") + ::dlerror();
         const bool zlib = ::dlsym(library, "zlibVersion") != nullptr;
         ::dlclose(library);
         return zlib ? "judged" : "another library";
       },
       "judged"},
      {"a program started", "prog/tool",
       [](const TempTree& t) {
         // Both scripts can be executed, so starting the wrong one prints "theirs" rather than
         // failing to start.
         ASSERT_EQ(::chmod(t.Write("prog/tool", "#!/bin/sh\necho judged\n").c_str(), 0755), 0);
         ASSERT_EQ(::chmod(t.Write("theirs/prog/tool", "#!/bin/sh\necho theirs\n").c_str(), 0755), 0);
       },
       [](const TempTree& t, const std::string& path) -> std::string {
         UniqueFd fd;
         if (!OpenTrustedFile(path, t.Path("prog"), &fd).trusted) return "refused";
         int pipe_fds[2];
         if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "no pipe";
         UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
         SpawnedProcess child;
         if (SpawnProcessFromFd(fd.get(), "", path, {}, SpawnStdio{-1, write_end.get(), -1}, &child) != 0) {
           return "not started";
         }
         // The parent's copy of the write end has to go first: with it still open, a child that
         // exits without writing would leave the read below waiting forever.
         write_end.Reset();
         char text[16] = {};
         const ssize_t n = ::read(read_end.get(), text, sizeof text);
         int status = 0;
         WaitForProcess(child, -1, &status);
         if (child.pidfd >= 0) ::close(child.pidfd);
         // echo ends its line with a newline: "judged\n" is 7 bytes, of which 6 are kept. Without
         // output n is 0 and n - 1 is -1, which the clamp makes an empty string.
         return std::string(text, static_cast<size_t>(std::max<ssize_t>(0, n - 1)));
       },
       "judged"},
      {"a folder", "prog/db",
       [](const TempTree& t) {
         // The folder itself is exchanged here. Both hold a file of the same name, so the content
         // tells which folder was used.
         t.Write("prog/db/main.cvd", "judged");
         t.Write("theirs/prog/db/main.cvd", "theirs");
       },
       [](const TempTree&, const std::string& path) -> std::string {
         UniqueFd folder;
         if (!OpenTrustedFolder(path, &folder).trusted) return "refused";
         UniqueFd fd;
         // By now `path` names the other folder. main.cvd is opened from the descriptor, and so
         // comes from the folder that was judged.
         if (!OpenTrustedFileAt(folder.get(), path, "main.cvd", &fd).trusted) return "file refused";
         char text[16] = {};
         return std::string(text, static_cast<size_t>(std::max<ssize_t>(0, ::read(fd.get(), text, sizeof text))));
       },
       "judged"},
  };
  for (const Use& u : uses) {
    SCOPED_TRACE(u.name);
    TempTree tree;
    tree.Folder("prog");
    tree.Folder("theirs/prog");
    u.lay_out(tree);
    const std::string path = tree.Path(u.entry);
    const std::string theirs = tree.Path(std::string("theirs/") + u.entry);
    // The replacement belongs to uid 65534, so code that opened and judged the path a second time
    // would refuse it.
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    int exchanged = 0;
    // The lambda holds references to locals of this round, so the seam is cleared right after the
    // use, before they go.
    SetTrustedOpenSeamForTesting([&](const std::string& judged) {
      // The seam reports other judged entries too, such as main.cvd inside the folder; they are
      // left alone.
      if (judged != path) return;
      // RENAME_EXCHANGE swaps the two names in one step and needs both to exist, so `path` is at
      // no moment missing.
      ASSERT_EQ(::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE), 0);
      ++exchanged;
    });
    const std::string got = u.use(tree, path);
    SetTrustedOpenSeamForTesting(nullptr);
    // With no exchange the row would prove nothing, and a second one would put the judged entry
    // back.
    EXPECT_EQ(exchanged, 1);
    EXPECT_EQ(got, u.judged);
  }
}

// The folder a walk starts from, opened by its path: one that is there but no folder is refused
// and named with the kind found in its place, and only a folder that does not exist, or a folder on its way that is
// missing or no folder, leaves it missing.
TEST(TrustedFileTest, AFolderOpenedByItsPathIsMissingOrOfTheWrongKind) {
  TempTree tree;
  tree.Fifo("fifo");
  tree.Socket("socket");
  tree.Write("file", "x");
  // A link to the starting folder is followed, so the kind of its target decides. The verdict
  // still names the path that was asked for, fifo_link and not fifo.
  tree.Symlink(tree.Path("fifo"), "fifo_link");
  tree.Symlink("/dev/null", "device_link");
  tree.Symlink(tree.Path("none"), "dangling");
  // "file" is there and of the wrong kind, while "file/below" cannot exist under a regular file
  // and so counts as missing.
  const struct {
    const char* folder;
    bool wrong_kind;
    const char* says;
  } cases[] = {
      {"fifo", true, "is a FIFO, not a folder"},
      {"socket", true, "is a socket, not a folder"},
      {"file", true, "is a regular file, not a folder"},
      {"fifo_link", true, "is a FIFO, not a folder"},
      {"device_link", true, "is a device, not a folder"},
      {"none", false, "is missing"},
      {"dangling", false, "is missing"},
      {"file/below", false, "is missing"},
      {"none/below", false, "is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    UniqueFd fd;
    const TrustVerdict verdict = OpenTrustedFolder(tree.Path(c.folder), &fd);
    EXPECT_FALSE(verdict.trusted);
    // A refusal must not hand out a descriptor, or a caller looking at `fd` alone would go on with
    // it.
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(verdict.wrong_kind, c.wrong_kind);
    EXPECT_EQ(verdict.entry, tree.Path(c.folder));
    EXPECT_EQ(verdict.Describe().rfind(tree.Path(c.folder) + " " + c.says, 0), 0u) << verdict.Describe();
  }
}

// What a user's own program folder may hold: their files and root's, never a third user's.
TEST(TrustedFileTest, AsAnotherUserTheirOwnAndRootsFilesAreTrusted) {
  TempTree tree;
  tree.Folder("prog");
  for (const char* file : {"prog/root.so", "prog/theirs.so", "prog/third.so"}) {
    ASSERT_EQ(::chmod(tree.Write(file, "m").c_str(), 0755), 0);
  }
  // 65534 is the user the check runs as below, so this file is its own. Judged by root, the same
  // owner is refused in the first test.
  ASSERT_EQ(::chown(tree.Path("prog/theirs.so").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(tree.Path("prog/third.so").c_str(), 4321, 4321), 0);
  const std::string prog = tree.Path("prog");
  // The rule depends on the effective user, so the check itself has to run as the other user. The
  // answers are joined into one string, so a single comparison shows all three.
  EXPECT_EQ(testing::ReportAsNobody([&] {
              std::string report;
              for (const char* name : {"root.so", "theirs.so", "third.so"}) {
                report += std::string(name) + "=" +
                          (CheckTrustedFile(prog + "/" + name, prog).trusted ? "trusted" : "refused") + " ";
              }
              return report;
            }),
            "root.so=trusted theirs.so=trusted third.so=refused ");
}

}  // namespace
}  // namespace sarnovel::platform
