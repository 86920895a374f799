/*
 * Pins the path rules with tables of input and expected text, for both flavours side by side. Each
 * loop names its row through SCOPED_TRACE by narrowing the input unit by unit, which loses nothing
 * as long as rows hold only ASCII. Functions that edit in place get a fresh copy of the input, so
 * one check cannot disturb the next.
 */
#include "app/foundation/base/path_text.h"

#include <gtest/gtest.h>

namespace sarnovel {
namespace {

TEST(PathText, SeparatorRulesPerFlavour) {
  struct Row {
    std::u16string in, normalized, forward, closed;
  };
  // The columns are the input, then the results of NormalizePathSeparators, ToForwardSlashes and
  // EnsureTrailingBackslash. In the UNC row the two leading backslashes survive even the change to
  // forward slashes.
  const Row rows[] = {
      {u"C:/a/b", u"C:\\a\\b", u"C:/a/b", u"C:\\a\\b\\"},
      {u"\\\\server\\share", u"\\\\server\\share", u"\\\\server/share", u"\\\\server\\share\\"},
      {u"//server/share", u"//server/share", u"//server/share", u"//server/share/"},  // POSIX
      {u"/home/u/a\\b", u"/home/u/a\\b", u"/home/u/a\\b", u"/home/u/a\\b/"},
      {u"/", u"/", u"/", u"/"},
      {u"", u"", u"", u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.in.begin(), r.in.end()));
    std::u16string n = r.in;
    NormalizePathSeparators(n);
    EXPECT_EQ(n, r.normalized);
    EXPECT_EQ(ToForwardSlashes(r.in), r.forward);
    std::u16string c = r.in;
    EnsureTrailingBackslash(c);
    EXPECT_EQ(c, r.closed);
  }
  std::u16string a = u"x";
  AppendPathSeparator(a);
  // Called by itself, AppendPathSeparator adds '/' even to a Windows text; only
  // EnsureTrailingBackslash turns it round.
  EXPECT_EQ(a, u"x/");
  std::u16string t = u"C:\\a\\\\";
  EXPECT_EQ(RemoveTrailingSeparator(t), u"C:\\a\\");
  EXPECT_EQ(t, u"C:\\a\\");
}

TEST(PathText, SamePathFoldsOnlyWindowsTexts) {
  struct Row {
    std::u16string a, b;
    bool same;
  };
  // The first row passes through every step: "C:/Temp/" becomes "C:\Temp\", then "c:\temp\", then
  // "c:\temp".
  const Row rows[] = {
      {u"C:/Temp/", u"c:\\temp", true},
      {u"", u"", false},
      {u"C:\\x", u"", false},
      {u"/home/U/Data/", u"/home/U/Data", true},
      {u"/home/U", u"/home/u", false},  // exact on POSIX paths
      {u"/a\\b", u"/a/b", false},       // '\' is a character there
      {u"/", u"/", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.a.begin(), r.a.end()) + " vs " + std::string(r.b.begin(), r.b.end()));
    EXPECT_EQ(IsSamePath(r.a, r.b), r.same);
  }
}

TEST(PathText, ComponentsTable) {
  struct Row {
    std::u16string in, name, parent, ext;
  };
  // The name and parent columns treat a final separator differently: "C:\dir\" keeps it in the
  // name "dir\", while the parent ignores it and steps up to "C:\".
  const Row rows[] = {
      {u"C:\\dir\\file.txt", u"file.txt", u"C:\\dir\\", u".txt"},
      {u"C:\\dir\\", u"dir\\", u"C:\\", u""},
      {u"C:\\a\\b\\", u"b\\", u"C:\\a\\", u""},
      {u"a.txt", u"a.txt", u"a.txt\\", u".txt"},
      {u"C:\\my file.tar gz", u"my file.tar gz", u"C:\\", u""},
      {u"/home/u/notes.md", u"notes.md", u"/home/u/", u".md"},
      {u"/home/u/", u"u/", u"/home/", u""},
      {u"/a.b/c", u"c", u"/a.b/", u""},
      {u"/x", u"x", u"/", u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.in.begin(), r.in.end()));
    EXPECT_EQ(GetFileNameOfPath(r.in), r.name);
    EXPECT_EQ(GetParentFolder(r.in), r.parent);
    EXPECT_EQ(FindPathExtension(r.in), r.ext);
  }
  EXPECT_EQ(GetParentFolder(u""), u"");
}

TEST(PathText, RemoveFileSpecAndLexicalFullPaths) {
  struct Case {
    std::u16string in, out;
    bool changed;
  };
  // Roots come back unchanged with false, but a bare "name" is all file part, so it is emptied and
  // reported as a change.
  const Case cases[] = {
      {u"C:\\a\\b.txt", u"C:\\a", true},
      {u"C:\\a.txt", u"C:\\", true},
      {u"C:\\", u"C:\\", false},
      {u"/a/b.txt", u"/a", true},
      {u"/a.txt", u"/", true},
      {u"/", u"/", false},
      {u"name", u"", true},
  };
  for (const auto& s : cases) {
    SCOPED_TRACE(std::string(s.in.begin(), s.in.end()));
    std::u16string p = s.in;
    EXPECT_EQ(RemoveFileSpec(p), s.changed);
    EXPECT_EQ(p, s.out);
  }
  struct Full {
    std::u16string in;
    std::optional<std::u16string> out;
  };
  // A ".." never climbs above the root: in the UNC row the first one removes "a", the second has
  // nothing left to remove, and "b" lands directly below the share. A final separator is kept, as
  // in "/a/b/".
  const Full fulls[] = {
      {u"/a/./b//c/../d", u"/a/b/d"},
      {u"/../..", u"/"},
      {u"/a/b/", u"/a/b/"},
      {u"C:/x/../y\\.\\z", u"C:\\y\\z"},
      {u"C:\\..\\..", u"C:\\"},
      {u"\\\\srv\\share\\a\\..\\..\\b", u"\\\\srv\\share\\b"},
      {u"\\\\?\\C:\\a\\..", u"\\\\?\\C:\\a\\.."},
      {u"relative/x", std::nullopt},
      {u"C:rel", std::nullopt},
  };
  for (const auto& f : fulls) {
    SCOPED_TRACE(std::string(f.in.begin(), f.in.end()));
    EXPECT_EQ(ResolveAbsoluteLexically(f.in), f.out);
  }
  // The separator added follows the folder's flavour, and none is added after "/a/".
  EXPECT_EQ(JoinPathComponent(u"/a/", u"b"), u"/a/b");
  EXPECT_EQ(JoinPathComponent(u"/a", u"b"), u"/a/b");
  EXPECT_EQ(JoinPathComponent(u"C:\\a", u"b"), u"C:\\a\\b");
}

}  // namespace
}  // namespace sarnovel
