#include "platform/sys/private_profile.h"

#include <dirent.h>
#include <gtest/gtest.h>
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
  std::u16string Get(const std::u16string& file, const char16_t* section, const char16_t* key,
                     const char16_t* def = u"<def>") {
    char16_t buf[256];
    const uint32_t n = GetPrivateProfileStringW(section, key, def, buf, 256, file.c_str());
    return std::u16string(buf, n);
  }
  TempTree tree_;
};

TEST_F(PrivateProfileTest, NewFileIsUtf16LeWithBomAndKeepsEveryLanguage) {
  const std::u16string f = File("config.ini");
  ASSERT_EQ(WritePrivateProfileStringW(u"App", u"lang", u"zh_CN", f.c_str()), 1);
  EXPECT_EQ(TempTree::Read(tree_.Path("config.ini")),
            std::string("\xFF\xFE[\0A\0p\0p\0]\0\r\0\n\0l\0a\0n\0g\0=\0z\0h\0_\0C\0N\0\r\0\n\0", 40));
  const std::u16string values[] = {u"中文设置", u"Привет, мир", u"\U0001F600 emoji", u""};
  for (const auto& v : values) {
    ASSERT_EQ(WritePrivateProfileStringW(u"App", u"text", v.c_str(), f.c_str()), 1);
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
  const Row rows[] = {{1, 0, u""}, {4, 3, u"abc"}, {6, 5, u"abcde"}, {7, 6, u"abcdef"}, {64, 6, u"abcdef"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    std::u16string buf(70, u'#');
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", buf.data(), r.size, f.c_str()), r.want_n);
    EXPECT_EQ(std::u16string(buf.c_str()), r.want);
  }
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
  EXPECT_EQ(WritePrivateProfileStringW(u"A", u"k", u"v\n[B]\ny=injected", f.c_str()), 0);
  EXPECT_EQ(Get(f, u"B", u"y"), u"<def>");
  EXPECT_EQ(WritePrivateProfileStringW(nullptr, u"k", u"v", f.c_str()), 0);
  // Values that would read back changed are refused; quotes or blanks inside are kept.
  for (const char16_t* changed : {u" lead", u"trail ", u"\"quoted\"", u"'quoted'"}) {
    EXPECT_EQ(WritePrivateProfileStringW(u"A", u"q", changed, f.c_str()), 0) << platform::Utf16ToUtf8Lossless(changed);
    EXPECT_EQ(GetLastError(), uint32_t{kErrorInvalidParameter});
    EXPECT_EQ(Get(f, u"A", u"q"), u"<def>");
  }
  for (const char16_t* kept : {u"in side", u"\"open", u"it's", u"'a\""}) {
    EXPECT_EQ(WritePrivateProfileStringW(u"A", u"q", kept, f.c_str()), 1);
    EXPECT_EQ(Get(f, u"A", u"q"), kept);
  }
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
    entries += n != "." && n != "..";
  }
  ::closedir(d);
  EXPECT_EQ(entries, 1);
}

// Two processes adding keys to one file at once: the folder lock keeps every key.
TEST_F(PrivateProfileTest, ConcurrentWritersOfTwoProcessesLoseNothing) {
  const std::u16string f = File("shared.ini");
  constexpr int kKeys = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = ::fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      int bad = 0;
      for (int i = 0; i < kKeys; ++i) {
        const std::u16string key = Utf8ToUtf16Lossless("p" + std::to_string(k) + "_" + std::to_string(i));
        bad += WritePrivateProfileStringW(u"S", key.c_str(), u"значение", f.c_str()) != 1;
      }
      ::_exit(bad == 0 ? 0 : 1);
    }
  }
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
