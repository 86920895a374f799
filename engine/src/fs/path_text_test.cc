/*
 * Table-driven checks of the path rules in both flavours, first on the engine's own string
 * functions and then through the exported C calls. Exports that return text go through TwoCall or
 * FilterDir, which ask for the size with a null buffer and then call again with exactly that much
 * room, so size reporting is checked along with the text. The tables pair Windows and POSIX inputs
 * because the leading '/' alone decides which rules apply.
 */
#include "engine/src/fs/path_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/utf16.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::U8;

// The root includes its closing separator: "\\srv\share\" is 2 + 4 + 6 = 12 units, and with
// "\\?\UNC\" in front it is 8 + 4 + 6 = 18. A drive without a separator has no root, and a leading
// '/' gives 1 even for "//srv/share".
TEST(PathText, RootLength) {
  const struct {
    std::u16string path;
    size_t root;
  } cases[] = {{u"C:\\x", 3},
               {u"C:/x", 3},
               {u"\\\\srv\\share\\dir", 12},
               {u"\\\\?\\UNC\\srv\\share\\dir", 18},
               {u"\\\\?\\C:\\x", 7},
               {u"\\\\srv", 5},
               {u"C:", 0},
               {u"x", 0},
               {u"/", 1},
               {u"/home/ann", 1},
               {u"//srv/share", 1},
               {u"/\\\\srv", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(RootLength(c.path), c.root);
  }
}

// Only a dot in the last component counts, so "/dir.d/file" has no extension, while ".profile" is
// all extension. On a POSIX path '\' is an ordinary character and stays inside the name.
TEST(PathText, LastComponentAndExtension) {
  const struct {
    std::u16string path, last, ext;
  } cases[] = {{u"C:\\a\\Photo.JPG", u"Photo.JPG", u".jpg"},
               {u"C:/a/backup.tar.gz", u"backup.tar.gz", u".gz"},
               {u".profile", u".profile", u".profile"},
               {u"name.", u"name.", u"."},
               {u"notes", u"notes", u""},
               {u"/home/ann/a\\b.TXT", u"a\\b.TXT", u".txt"},
               {u"/dir.d/file", u"file", u""},
               {u"/", u"", u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(LastPathComponent(c.path), c.last);
    EXPECT_EQ(LowerExtension(c.path), c.ext);
  }
}

// A match must end at a separator or at the end of the path, which keeps "C:\Database" out of
// "C:\Data". The root "\" is empty once its trailing separator is ignored, yet it must still not
// match the relative "x\y".
TEST(PathText, IsPathUnder) {
  const struct {
    std::u16string path, root;
    bool under;
  } cases[] = {{u"C:\\Data", u"C:\\Data\\", true},
               {u"c:\\data\\x", u"C:\\Data", true},
               {u"C:\\Database", u"C:\\Data", false},
               {u"C:\\", u"C:\\", true},
               {u"x\\y", u"\\", false},
               {u"\\x", u"\\", true},
               {u"/home/ann/x", u"/home/ann", true},
               {u"/home/ann", u"/home/ann/", true},
               {u"/home/anna", u"/home/ann", false},
               {u"/home/Ann/x", u"/home/ann", false},  // identity on POSIX paths is exact
               {u"/anything", u"/", true},
               {u"/home/ann\\x", u"/home/ann", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path) + " under " + U8(c.root));
    EXPECT_EQ(IsPathUnder(c.path, c.root), c.under);
  }
  EXPECT_TRUE(IsPathUnder(u"/home/Ann/x", u"/home/ann", CaseRule::kFold));
}

// Runs a size-then-fill export. If the sizing call reports anything but SN_BUFFER_TOO_SMALL, the
// result is empty and that status is left for the caller to check.
std::u16string TwoCall(const std::function<sn_status(char16_t*, uint64_t, uint64_t*)>& call, sn_status* status) {
  uint64_t needed = 0;
  *status = call(nullptr, 0, &needed);
  if (*status != SN_BUFFER_TOO_SMALL) return {};
  // The '#' filler makes units the export failed to write show up in the comparison.
  std::u16string out(needed, u'#');
  *status = call(out.data(), needed, &needed);
  // The reported size counts the terminator, which the compared text must not hold.
  out.resize(needed - 1);
  return out;
}

// Trailing separators of the base go before joining, so "\" becomes empty and yields just "x",
// while the POSIX "/" still yields "/x". An empty part leaves the base with one separator at its
// end, and a bare "C:" replaces the base although its root length is 0.
TEST(PathExports, Combine) {
  const struct {
    std::u16string base, part, result;
  } cases[] = {{u"C:\\Temp\\", u"a.txt", u"C:\\Temp\\a.txt"},
               {u"C:\\Temp", u"D:\\x", u"D:\\x"},
               {u"C:\\Temp", u"\\x", u"\\x"},
               {u"\\", u"x", u"x"},
               {u"C:\\Temp", u"", u"C:\\Temp\\"},
               {u"C:\\Temp", u"C:", u"C:"},
               {u"/tmp/", u"a.txt", u"/tmp/a.txt"},
               {u"/tmp", u"/x", u"/x"},
               {u"/", u"x", u"/x"},
               {u"/tmp", u"", u"/tmp/"},
               {u"/tmp//", u"cache2", u"/tmp/cache2"},
               {u"/tmp", u"a\\b", u"/tmp/a\\b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.base) + " + " + U8(c.part));
    sn_status status;
    const auto text =
        TwoCall([&](char16_t* b, uint64_t cap,
                    uint64_t* need) { return sn_path_combine(c.base.c_str(), c.part.c_str(), b, cap, need); },
                &status);
    EXPECT_EQ(status, SN_OK);
    EXPECT_EQ(text, c.result);
  }
  uint64_t needed = 7;
  EXPECT_EQ(sn_path_combine(nullptr, u"x", nullptr, 0, &needed), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_path_combine(u"x", nullptr, nullptr, 0, &needed), SN_INVALID_ARGUMENT);
}

// The order of replacement shows in the fifth case: the home "/home/{Root}" goes in first, then
// its own "{Root}" becomes "/r", giving "/home//r". An unclosed "{UserHome" stays as text.
TEST(PathExports, ExpandJunkPath) {
  const struct {
    std::u16string templ, home, root, result;
  } cases[] = {
      {u"{UserHome}\\AppData\\Local\\Temp", u"C:\\Users\\ann", u"C:\\", u"C:\\Users\\ann\\AppData\\Local\\Temp"},
      {u"{userhome}\\x", u"C:\\Users\\ann", u"C:\\", u"{userhome}\\x"},
      {u"{Root}Windows\\Temp", u"C:\\Users\\ann", u"C:\\", u"C:\\Windows\\Temp"},
      {u"{UserHome}/.cache/thumbnails", u"/home/ann", u"/", u"/home/ann/.cache/thumbnails"},
      {u"{UserHome}", u"/home/{Root}", u"/r", u"/home//r"},  // the home's own "{Root}" is replaced too
      {u"{UserHome}{UserHome", u"/h", u"/", u"/h{UserHome"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.templ));
    sn_status status;
    const auto text = TwoCall(
        [&](char16_t* b, uint64_t cap, uint64_t* need) {
          return sn_expand_junk_path(c.templ.c_str(), c.home.c_str(), c.root.c_str(), b, cap, need);
        },
        &status);
    EXPECT_EQ(status, SN_OK);
    EXPECT_EQ(text, c.result);
  }
  // A null home is refused even when the template has no placeholder that would use it.
  EXPECT_EQ(sn_expand_junk_path(u"x", nullptr, u"/", nullptr, 0, nullptr), SN_INVALID_ARGUMENT);
}

// The search is a case-sensitive substring test. A null or empty needle is found in a path, but a
// null path contains nothing.
TEST(PathExports, Contains) {
  EXPECT_EQ(sn_path_contains(u"C:\\Users\\Ann\\AppData", u"AppData"), 1u);
  EXPECT_EQ(sn_path_contains(u"C:\\Users\\Ann\\AppData", u"appdata"), 0u);
  EXPECT_EQ(sn_path_contains(u"C:\\Users\\Ann\\AppData", u""), 1u);
  EXPECT_EQ(sn_path_contains(u"/home/ann/.mozilla/x.default", u".default"), 1u);
  EXPECT_EQ(sn_path_contains(u"/x", nullptr), 1u);
  EXPECT_EQ(sn_path_contains(nullptr, u"x"), 0u);
}

// The "\\?\" prefix appears at 248 units, not at 247. For a UNC path "\\?\UNC\" takes the place of
// the two leading separators; a path already prefixed is not prefixed again, and a POSIX path
// stays as it is at 5001 units.
TEST(PathExports, NormalizeGivesTheFileSystemForm) {
  const std::u16string short_path = std::u16string(u"C:\\").append(244, u'a');  // 247 units
  const std::u16string long_path = short_path + u"b";                           // 248 units
  const std::u16string unc = std::u16string(u"\\\\server\\share\\").append(285, u'u');
  const std::u16string posix = std::u16string(u"/").append(5000, u'p');
  const struct {
    std::u16string path, result;
  } cases[] = {{short_path, short_path},
               {long_path, std::u16string(u"\\\\?\\").append(long_path)},
               {unc, std::u16string(u"\\\\?\\UNC\\server\\share\\").append(285, u'u')},
               {std::u16string(u"\\\\?\\").append(long_path), std::u16string(u"\\\\?\\").append(long_path)},
               {posix, posix}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    sn_status status;
    const auto text = TwoCall(
        [&](char16_t* b, uint64_t cap, uint64_t* need) { return sn_normalize_path(c.path.c_str(), b, cap, need); },
        &status);
    EXPECT_EQ(status, SN_OK);
    EXPECT_EQ(text, c.result);
  }
  EXPECT_EQ(sn_normalize_path(nullptr, nullptr, 0, nullptr), SN_INVALID_ARGUMENT);
}

// Calls sn_filter_dir twice and splits the kept list.
std::vector<std::u16string> FilterDir(const std::vector<const char16_t*>& roots, uint64_t* kept, uint64_t* needed) {
  // A null buffer is too small even for an empty list, because the list's closing terminator needs
  // one unit.
  EXPECT_EQ(sn_filter_dir(roots.data(), roots.size(), nullptr, 0, kept, needed), SN_BUFFER_TOO_SMALL);
  std::u16string buffer(*needed, u'#');
  EXPECT_EQ(sn_filter_dir(roots.data(), roots.size(), buffer.data(), buffer.size(), kept, needed), SN_OK);
  EXPECT_EQ(buffer.back(), u'\0');
  std::vector<std::u16string> out;
  // Each root ends in a NUL and one more NUL closes the list; stopping one unit early keeps that
  // last one from being read as an empty root.
  for (size_t i = 0; i + 1 < buffer.size();) {
    const size_t end = buffer.find(u'\0', i);
    out.push_back(buffer.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// Results come in order of canonical length, so "/srv" precedes the longer photo folder. Among
// roots with equal canonical forms the first one given wins and keeps its own spelling, as
// "/data/" does.
TEST(PathExports, FilterDir) {
  const struct {
    const char* name;
    std::vector<const char16_t*> roots;
    std::vector<std::u16string> kept;
  } cases[] = {
      {"nested and case-folded", {u"D:\\Photos\\2020", u"d:\\photos", u"C:\\"}, {u"C:\\", u"d:\\photos"}},
      {"prefix is not a parent", {u"C:\\Data", u"C:\\Database"}, {u"C:\\Data", u"C:\\Database"}},
      {"repeat with separator", {u"C:\\Data", u"c:\\data\\"}, {u"C:\\Data"}},
      {"posix nested", {u"/home/ann/Photos/2020", u"/home/ann/Photos", u"/srv"}, {u"/srv", u"/home/ann/Photos"}},
      {"posix case is identity", {u"/data", u"/DATA"}, {u"/data", u"/DATA"}},
      {"posix repeat", {u"/data/", u"/data", u"/data//x/.."}, {u"/data/"}},
      {"posix prefix", {u"/data", u"/database"}, {u"/data", u"/database"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t kept = 0, needed = 0;
    EXPECT_EQ(FilterDir(c.roots, &kept, &needed), c.kept);
    EXPECT_EQ(kept, c.kept.size());
  }
  uint64_t kept = 9, needed = 9;
  FilterDir({u"D:\\Photos\\2020", u"d:\\photos", u"C:\\"}, &kept, &needed);
  // "C:\" takes 3 + 1 units, "d:\photos" 9 + 1, and the closing terminator 1: 15 in all.
  EXPECT_EQ(needed, 15u);
  EXPECT_EQ(sn_filter_dir(nullptr, 0, nullptr, 0, &kept, &needed), SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 1u);
  EXPECT_EQ(kept, 0u);
  // A null entry refuses the whole list and resets both counts, even though a good root comes
  // before it.
  const char16_t* with_null[] = {u"/a", nullptr};
  EXPECT_EQ(sn_filter_dir(with_null, 2, nullptr, 0, &kept, &needed), SN_INVALID_ARGUMENT);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(sn_filter_dir(nullptr, 1, nullptr, 0, &kept, &needed), SN_INVALID_ARGUMENT);
}

// The parents of the canonical forms are compared, so "C:\dir\" names the folder itself and its
// parent is "C:\". Case folds for Windows paths only.
TEST(PathExports, SameDirectory) {
  const struct {
    std::u16string a, b;
    uint32_t same;
  } cases[] = {{u"C:\\a.txt", u"c:\\B.TXT", 1},
               {u"C:\\dir\\a", u"C:\\a", 0},
               {u"C:\\dir\\", u"C:\\file", 1},
               {u"/home/a.txt", u"/home/b", 1},
               {u"/home/x/../a", u"/home/b", 1},
               {u"/Home/a", u"/home/a", 0},
               {u"/a", u"/b", 1},
               {u"/dir/", u"/file", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.a) + " ~ " + U8(c.b));
    EXPECT_EQ(sn_is_in_same_directory(c.a.c_str(), c.b.c_str()), c.same);
  }
  EXPECT_EQ(sn_is_in_same_directory(nullptr, u"/a"), 0u);
}

}  // namespace
}  // namespace sarnovel::engine
