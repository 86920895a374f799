/*
 * Drives the ini functions against real files in a temporary folder and checks both sides of a
 * call: the value or error handed back, and the bytes, mode or link left on disk. Reads and writes
 * in one process share the store of parsed files, so a read after a write also shows that no old
 * parse is served. Where the encoding, size or mode matters, a test prepares the file itself
 * instead of letting a write create it. The closing test forks, because losing keys to another
 * process cannot be seen from one.
 */
#include "platform/sys/private_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/win_error.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

class PrivateProfileTest : public ::testing::Test {
 protected:
  std::u16string File(const std::string& rel) { return Utf8ToUtf16Lossless(tree_.Path(rel)); }
  // Builds the result from the returned count, not up to the terminator, so a wrong count fails
  // the comparison too. The default "<def>" tells a missing key from one stored with an empty
  // value. The buffer holds 255 units and the terminator; a longer value would come back cut.
  std::u16string Get(const std::u16string& file, const char16_t* section, const char16_t* key,
                     const char16_t* def = u"<def>") {
    char16_t buf[256];
    const uint32_t n = GetPrivateProfileStringW(section, key, def, buf, 256, file.c_str());
    return std::u16string(buf, n);
  }
  // gtest builds a new fixture object for each test, so no test sees another's files.
  TempTree tree_;
};

TEST_F(PrivateProfileTest, NewFileIsUtf16LeWithBomAndKeepsEveryLanguage) {
  const std::u16string f = File("config.ini");
  ASSERT_EQ(WritePrivateProfileStringW(u"App", u"lang", u"zh_CN", f.c_str()), 1);
  // The length is given because the text is full of NUL bytes. It adds up as 2 for the mark, 10
  // for [App], 4 for CR LF, 20 for lang=zh_CN and 4 for the last CR LF: 40.
  EXPECT_EQ(TempTree::Read(tree_.Path("config.ini")),
            std::string("\xFF\xFE[\0A\0p\0p\0]\0\r\0\n\0l\0a\0n\0g\0=\0z\0h\0_\0C\0N\0\r\0\n\0", 40));
  // The emoji takes two UTF-16 units, and the empty string must read back as present but empty,
  // not as the default. Each round overwrites the same key.
  const std::u16string values[] = {u"中文设置", u"Привет, мир", u"\U0001F600 emoji", u""};
  for (const auto& v : values) {
    ASSERT_EQ(WritePrivateProfileStringW(u"App", u"text", v.c_str(), f.c_str()), 1);
    // Written as App/text and asked for as APP/TEXT: names match without regard to case.
    EXPECT_EQ(Get(f, u"APP", u"TEXT"), v);
  }
  EXPECT_EQ(Get(f, u"App", u"missing"), u"<def>");
  EXPECT_EQ(Get(f, u"Nope", u"text", u"pad  "), u"pad");  // default loses trailing blanks
}

TEST_F(PrivateProfileTest, BufferIsCutLikeTheSystemCall) {
  const std::u16string f = File("a.ini");
  ASSERT_EQ(WritePrivateProfileStringW(u"S", u"k", u"abcdef", f.c_str()), 1);
  struct Row {
    uint32_t size;
    uint32_t want_n;
    std::u16string want;
  };
  // The value has 6 units and the terminator needs one more, so size 6 still cuts it to 5 and size
  // 7 is the first that holds it whole. A size of 1 leaves room for the terminator alone.
  const Row rows[] = {{1, 0, u""}, {4, 3, u"abc"}, {6, 5, u"abcde"}, {7, 6, u"abcdef"}, {64, 6, u"abcdef"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    // Filled with '#', so a missing terminator would show up as extra characters in the c_str()
    // comparison.
    std::u16string buf(70, u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf.data(), r.size, f.c_str()), r.want_n);
    EXPECT_EQ(std::u16string(buf.c_str()), r.want);
  }
  // With size 0 there is no room even for a terminator, so the buffer must not be touched.
  char16_t untouched = u'#';
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", &untouched, 0, f.c_str()), 0u);
  EXPECT_EQ(untouched, u'#');
}

TEST_F(PrivateProfileTest, IntegersParseLikeTheSystem) {
  const std::u16string f = File("n.ini");
  struct Row {
    const char16_t* text;
    uint32_t want;
  };
  // "0x1F" gives 1 * 16 + 15 = 31, and "7 apples" stops at the blank. In "abc" the first letter
  // counts as digit 10, which base 10 does not allow, so parsing ends with 0; the default 42 is
  // only for the empty or missing value. "-5" wraps to 2^32 - 5.
  const Row rows[] = {{u"12", 12},   {u"-5", static_cast<uint32_t>(-5)},
                      {u"0x1F", 31}, {u"7 apples", 7},
                      {u"abc", 0},   {u"+9", 9},
                      {u"0b101", 5}, {u"", 42}};
  for (const auto& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8Lossless(r.text));
    ASSERT_EQ(WritePrivateProfileStringW(u"S", u"n", r.text, f.c_str()), 1);
    EXPECT_EQ(GetPrivateProfileIntW(u"S", u"n", 42, f.c_str()), r.want);
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"missing", -1, f.c_str()), static_cast<uint32_t>(-1));
}

TEST_F(PrivateProfileTest, WriteKeepsTheFilesEncodingAndOtherLines) {
  struct Row {
    const char* name;
    std::string before;
    std::string after;
  };
  // The same character is E4 B8 AD in UTF-8, D6 D0 in code page 936 and 4E 2D in UTF-16BE, so the
  // bytes afterwards show which encoding the write used. The 16 bytes counted in the last row end
  // right after the value, leaving that file without a final line break. Its literal is split
  // before the 1 because \01 would be read as a single octal escape.
  const Row rows[] = {
      {"utf-8 with bom", "\xEF\xBB\xBF; note\n[S]\na=1\n", "\xEF\xBB\xBF; note\n[S]\na=\xE4\xB8\xAD\n"},
      {"ansi cp936", "; note\n[S]\na=1\n", "; note\n[S]\na=\xD6\xD0\n"},
      {"utf-16be",
       std::string("\xFE\xFF\0[\0S\0]\0\n\0a\0=\0"
                   "1\0\n",
                   16),
       std::string("\xFE\xFF\0[\0S\0]\0\n\0a\0=\x4E\x2D\0\n", 16)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = tree_.Write("enc.ini", r.before);
    const std::u16string f = Utf8ToUtf16Lossless(path);
    // This read also puts the old text in the store of parsed files, so the read after the write
    // fails if that copy is still used.
    EXPECT_EQ(Get(f, u"s", u"A"), u"1");
    ASSERT_EQ(WritePrivateProfileStringW(u"S", u"a", u"中", f.c_str()), 1);
    EXPECT_EQ(TempTree::Read(path), r.after);
    EXPECT_EQ(Get(f, u"S", u"a"), u"中");
  }
}

TEST_F(PrivateProfileTest, RemovalsAndRefusals) {
  const std::u16string f = File("r.ini");
  ASSERT_EQ(WritePrivateProfileStringW(u"A", u"x", u"1", f.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileStringW(u"B", u"y", u"2", f.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileStringW(u"A", u"x", nullptr, f.c_str()), 1);
  EXPECT_EQ(Get(f, u"A", u"x"), u"<def>");
  ASSERT_EQ(WritePrivateProfileStringW(u"B", nullptr, nullptr, f.c_str()), 1);
  EXPECT_EQ(Get(f, u"B", u"y"), u"<def>");
  // Stored as it is, this value would add a [B] section with a key of its own. The write is
  // refused before the file is opened, and the next look-up shows that B is still gone.
  EXPECT_EQ(WritePrivateProfileStringW(u"A", u"k", u"v\n[B]\ny=injected", f.c_str()), 0);
  EXPECT_EQ(Get(f, u"B", u"y"), u"<def>");
  EXPECT_EQ(WritePrivateProfileStringW(nullptr, u"k", u"v", f.c_str()), 0);
  // Values that would read back changed are refused; quotes or blanks inside are kept.
  for (const char16_t* changed : {u" lead", u"trail ", u"\"quoted\"", u"'quoted'"}) {
    EXPECT_EQ(WritePrivateProfileStringW(u"A", u"q", changed, f.c_str()), 0) << platform::Utf16ToUtf8Lossless(changed);
    EXPECT_EQ(GetLastError(), uint32_t{kErrorInvalidParameter});
    EXPECT_EQ(Get(f, u"A", u"q"), u"<def>");
  }
  // A quote on one side only, or two that differ, is not a surrounding pair, so these read back
  // unchanged.
  for (const char16_t* kept : {u"in side", u"\"open", u"it's", u"'a\""}) {
    EXPECT_EQ(WritePrivateProfileStringW(u"A", u"q", kept, f.c_str()), 1);
    EXPECT_EQ(Get(f, u"A", u"q"), kept);
  }
  // A write creates a missing file but not a missing folder: it has to open the folder first, to
  // lock it.
  const std::u16string in_missing_folder = File("no/such/folder.ini");
  EXPECT_EQ(WritePrivateProfileStringW(u"A", u"k", u"v", in_missing_folder.c_str()), 0);
}

TEST_F(PrivateProfileTest, ReplacesAtomicallyAndKeepsTheMode) {
  const std::string path = tree_.Write("m.ini", "[S]\na=1\n");
  ::chmod(path.c_str(), 0640);
  const std::u16string f = Utf8ToUtf16Lossless(path);
  ASSERT_EQ(WritePrivateProfileStringW(u"S", u"b", u"2", f.c_str()), 1);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  DIR* d = ::opendir(tree_.root().c_str());
  int entries = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    // The comparison adds 0 or 1. Counting every name but the two dot entries finds a leftover
    // whatever it is called, since the temporary file is made in this same folder.
    entries += n != "." && n != "..";
  }
  ::closedir(d);
  EXPECT_EQ(entries, 1);
}

// A file is read and parsed once: later values come from what was parsed until the file changes
// in place or is replaced (even by one of the same size and time). The opens are counted by
// inotify.
TEST_F(PrivateProfileTest, AFileIsReadAgainOnlyWhenItChanged) {
  std::string big = "[App]\r\nlang=en\r\n[Filler]\r\n";
  // The filler makes the text long, and its last key, key4999, is asked for below to show that a
  // name not looked up before is still answered from the parsed text.
  for (int i = 0; i < 5000; ++i) big += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  const std::string path = tree_.Write("config.ini", big);
  const std::u16string f = Utf8ToUtf16Lossless(path);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The folder is watched, not the file, so the watch survives a rename over config.ini. Checking
  // a file with stat raises no open event.
  ASSERT_GE(::inotify_add_watch(watch, tree_.root().c_str(), IN_OPEN), 0);
  // Empties the queue, so a call covers only what happened since the one before. The descriptor
  // does not block: read fails once nothing is left, which ends the loop. Events vary in length,
  // so the step adds the name's `len` to the fixed part.
  auto opens = [&] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && std::string(e->name) == "config.ini") ++count;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count;
  };
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Get(f, u"App", u"lang"), u"en");
  EXPECT_EQ(Get(f, u"Filler", u"key4999"), std::u16string(40, u'v'));
  EXPECT_EQ(opens(), 1);

  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const struct {
    const char* name;
    const char* lang;
    bool replace;  // by another file of the same size and time, else rewritten in place
  } changes[] = {{"rewritten in place", "de", false}, {"replaced, same size and time", "fr", true}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    std::string next = big;
    // The 5 skips "lang=", and two letters replace two, so the size stays the same and cannot give
    // the change away.
    next.replace(next.find("lang=en") + 5, 2, c.lang);
    if (c.replace) {
      const std::string other = tree_.Write("other.ini", next);
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
      // The path now leads to another inode, which is part of what the store compares.
      ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    } else {
      tree_.Write("config.ini", next);
    }
    // Throws away the opens caused by preparing the file.
    opens();
    EXPECT_EQ(Get(f, u"App", u"lang"), Utf8ToUtf16Lossless(c.lang));
    // The file has not changed since the line above, so this is answered from the parsed copy.
    EXPECT_EQ(Get(f, u"App", u"lang"), Utf8ToUtf16Lossless(c.lang));
    EXPECT_EQ(opens(), 1);
  }
  ::close(watch);
}

// Files up to 4 MiB are read whole; a larger one is refused by readers and writers alike.
TEST_F(PrivateProfileTest, FilesAboveTheCapAreRefused) {
  const std::string head("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0", 20);
  // The cap itself, 4194304 bytes, is still accepted; the second size is one UTF-16 unit more.
  for (const off_t size : {off_t{4} << 20, (off_t{4} << 20) + 2}) {
    SCOPED_TRACE(size);
    const std::string path = tree_.Write("big.ini", head);
    ASSERT_EQ(::truncate(path.c_str(), size), 0);  // the rest reads as one long line of NULs
    const std::u16string f = Utf8ToUtf16Lossless(path);
    const bool read = size <= (off_t{4} << 20);
    EXPECT_EQ(Get(f, u"S", u"k"), read ? u"v" : u"<def>");
    if (!read) {
      // The writer has to load the whole text before it can edit a line, so it meets the same
      // limit and leaves the file alone.
      EXPECT_EQ(WritePrivateProfileStringW(u"S", u"k", u"w", f.c_str()), 0);
      EXPECT_EQ(GetLastError(), uint32_t{kErrorFileTooLarge});
    }
  }
}

// A settings file that is a link is neither replaced by a copy of its target nor written
// through; one its owner made read-only is not written. Both writes fail as a failed save.
TEST_F(PrivateProfileTest, ALinkedOrReadOnlyFileIsNotWritten) {
  const std::string secret = tree_.Write("secret", "[App]\nlang=en\nkey=secret\n");
  ::chmod(secret.c_str(), 0640);
  const std::string link = tree_.Path("linked.ini");
  ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
  // The refusal comes from the owner's write bit, not from a failed open, so it holds even when
  // the tests run as root.
  const std::string read_only = tree_.Write("read-only.ini", "[App]\nlang=en\n");
  ::chmod(read_only.c_str(), 0444);
  for (const std::string& path : {link, read_only}) {
    SCOPED_TRACE(path);
    const std::u16string f = Utf8ToUtf16Lossless(path);
    EXPECT_EQ(Get(f, u"App", u"lang"), u"en");  // read as before
    EXPECT_EQ(WritePrivateProfileStringW(u"App", u"lang", u"de", f.c_str()), 0);
    EXPECT_EQ(GetLastError(), uint32_t{kErrorAccessDenied});
    EXPECT_EQ(Get(f, u"App", u"lang"), u"en");
  }
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  EXPECT_EQ(TempTree::Read(secret), "[App]\nlang=en\nkey=secret\n");
  ASSERT_EQ(::stat(read_only.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(TempTree::Read(read_only), "[App]\nlang=en\n");
}

// Two processes adding keys to one file at once: the folder lock keeps every key.
TEST_F(PrivateProfileTest, ConcurrentWritersOfTwoProcessesLoseNothing) {
  const std::u16string f = File("shared.ini");
  constexpr int kKeys = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    // The child must end in _exit, or it would return into the loop and go on running the parent's
    // test. Its exit status carries the result, 0 only if all 40 writes succeeded.
    if (kids[k] == 0) {
      int bad = 0;
      for (int i = 0; i < kKeys; ++i) {
        // The names never overlap (p0_0 to p0_39 and p1_0 to p1_39). Without the lock both
        // processes could load the same text, and the later rename would drop the other's new key.
        const std::u16string key = Utf8ToUtf16Lossless("p" + std::to_string(k) + "_" + std::to_string(i));
        bad += WritePrivateProfileStringW(u"S", key.c_str(), u"значение", f.c_str()) != 1;
      }
      ::_exit(bad == 0 ? 0 : 1);
    }
  }
  // Both children must be finished before the keys are counted.
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < kKeys; ++i) {
      const std::u16string key = Utf8ToUtf16Lossless("p" + std::to_string(k) + "_" + std::to_string(i));
      EXPECT_EQ(Get(f, u"S", key.c_str()), u"значение") << k << "_" << i;
    }
  }
}

}  // namespace
}  // namespace sarnovel::platform
