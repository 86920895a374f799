/*
 * Takes paths apart and builds new names from the parts, for both Windows and POSIX texts.
 * SplitPath first makes the path full and normalises its separators, then cuts at the last
 * separator and the last dot; ReplaceExtension builds on it. PathAppendName does its own cutting,
 * since it keeps the parent as text and returns forward slashes. An existing folder is treated
 * differently from a file in several places, so results can depend on the disk.
 */
#include "app/foundation/base/path_split.h"

#include <vector>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "app/foundation/base/program_folders.h"
#include "app/foundation/base/string_helpers.h"

namespace sarnovel {
namespace {

constexpr size_t kSplitPartUnits = 256;  // each part of a split, terminator included

bool IsWindowsAbsolute(std::u16string_view p) {
  // A drive needs a separator after the colon, so "C:rel" does not count as absolute.
  const bool drive = p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/');
  const bool unc = p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/');
  return drive || unc;
}

size_t LastSeparator(std::u16string_view p) {
  // i is one above the index tested, so the unsigned counter can stop at 0 without wrapping, and
  // an empty text gives npos.
  for (size_t i = p.size(); i > 0; --i) {
    if (IsPathSeparator(p, p[i - 1])) return i - 1;
  }
  return std::u16string_view::npos;
}

}  // namespace

std::u16string GetExtensionOfPath(const std::u16string& path) {
  // Needed for folders with a dot in the name: "d.ext" has no extension if it is a folder.
  if (IsDirectory(path)) return {};
  return FindPathExtension(path);
}

std::u16string GetDirectoryOfPath(const std::u16string& path) {
  std::u16string p = path;
  NormalizePathSeparators(p);
  if (IsDirectory(p) || p.size() <= 3) return p;
  if (!RemoveFileSpec(p)) return {};
  EnsureTrailingBackslash(p);
  return p;
}

bool SplitPath(const std::u16string& path, std::u16string& drive, std::u16string& directory, std::u16string& name,
               std::u16string& extension, std::u16string& last_folder, std::u16string& folder) {
  // The outputs are emptied before path is read, so path must not refer to one of them.
  drive.clear(), directory.clear(), name.clear(), extension.clear(), last_folder.clear(), folder.clear();
  std::u16string full;
  if (!GetFullPath(path.c_str(), full)) return false;
  NormalizePathSeparators(full);
  // With a closing separator the folder's own name falls into the directory part and leaves the
  // name empty.
  if (IsDirectory(full)) EnsureTrailingBackslash(full);

  const bool posix = IsPosixPath(full);
  std::u16string d = (!posix && full.size() >= 2 && full[1] == u':') ? full.substr(0, 2) : u"";
  const size_t sep = LastSeparator(full);
  // One past the last separator, or the end of the drive if no separator follows it. For
  // "C:\a\b\c.txt" the separator is at 6, so the directory is "\a\b\" and the rest "c.txt".
  const size_t dir_end = sep == std::u16string::npos || sep < d.size() ? d.size() : sep + 1;
  std::u16string dir = full.substr(d.size(), dir_end - d.size());
  const std::u16string rest = full.substr(dir_end);
  // Only the last dot counts: "z.tar.gz" gives "z.tar" and ".gz", while ".profile" gives an empty
  // name.
  const size_t dot = rest.rfind(u'.');
  std::u16string n = dot == std::u16string::npos ? rest : rest.substr(0, dot);
  std::u16string e = dot == std::u16string::npos ? u"" : rest.substr(dot);
  // The outputs are filled only at the end, so they are still empty on this return.
  if (dir.size() >= kSplitPartUnits || n.size() >= kSplitPartUnits || e.size() >= kSplitPartUnits) {
    return false;
  }

  if (!d.empty()) EnsureTrailingBackslash(d);
  if (!dir.empty()) {
    EnsureTrailingBackslash(dir);
    // The drive has just received the backslash, so the directory gives up its own: "\a\b\"
    // becomes "a\b\". A UNC path starts with a backslash and keeps both.
    if (!posix && full.size() > 1 && full[0] != u'\\' && full[1] != u'\\') {
      dir.erase(0, dir.find_first_not_of(u'\\'));
    }
    std::vector<std::u16string> pieces;
    SplitTrimmed(dir, posix ? u"/" : u"\\", pieces);
    // Searching from the back passes over an empty piece left by the closing separator.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
      if (!it->empty()) {
        last_folder = *it;
        break;
      }
    }
  }
  drive = d;
  directory = dir;
  name = n;
  extension = e;
  folder = d + dir;
  return true;
}

std::u16string ReplaceExtension(const std::u16string& path, const std::u16string& extension) {
  std::u16string drive, directory, name, ext, last_folder, folder;
  if (!SplitPath(path, drive, directory, name, ext, last_folder, folder)) return {};
  // An empty extension simply removes the old one.
  return folder + name + extension;
}

bool PathAppendName(const std::u16string& path, const std::u16string& addition, int kind, std::u16string& out) {
  out.clear();
  const std::u16string prefix = u"PathAppendName->";
  // Without this trimming, "C:\x\report.txt\" would have an empty last part and the addition would
  // stand alone.
  std::u16string p = path;
  while (!p.empty() && p.back() == u'\\') p.pop_back();
  while (!p.empty() && p.back() == u'/') p.pop_back();
  if (!IsPosixPath(p) && !IsWindowsAbsolute(p)) {
    std::u16string cwd;
    if (!GetCurrentFolder(cwd)) {
      out = prefix + u"current folder unavailable";
      return false;
    }
    p = JoinPathComponent(cwd, p);
  }
  const size_t sep = LastSeparator(p);
  const std::u16string parent = sep == std::u16string::npos ? u"" : p.substr(0, sep);
  const std::u16string file = sep == std::u16string::npos ? p : p.substr(sep + 1);
  const size_t dot = file.rfind(u'.');
  // The dots in "." and ".." are the name itself; cutting there would turn ".." into stem "." and
  // extension ".".
  const bool dots_only = file == u"." || file == u"..";
  const std::u16string stem = dots_only || dot == std::u16string::npos ? file : file.substr(0, dot);
  const std::u16string ext = dots_only || dot == std::u16string::npos ? u"" : file.substr(dot);
  std::u16string new_stem;
  switch (kind) {
    case 0:
      new_stem = addition + stem;
      break;
    case 1:
      new_stem = stem + addition;
      break;
    case 2:
      new_stem = addition + stem + addition;
      break;
    default: {
      const std::string k = std::to_string(kind);
      out = prefix + u"未知路径操作类型:" + std::u16string(k.begin(), k.end());
      return false;
    }
  }
  std::u16string joined = parent;
  const bool parent_closed =
      !parent.empty() && (parent.back() == u'\\' || parent.back() == u'/' || parent.back() == u':');
  // An addition that begins with a separator supplies the one between parent and stem.
  const bool stem_opens = !new_stem.empty() && IsPathSeparator(p, new_stem.front());
  if (!parent.empty() && !parent_closed && !stem_opens) joined.push_back(IsPosixPath(p) ? u'/' : u'\\');
  if (sep != std::u16string::npos && parent.empty()) joined.push_back(u'/');  // child of "/"
  joined += new_stem + ext;
  // Turns the separator added above, and any backslash in the addition, into '/'.
  out = ToForwardSlashes(joined);
  return true;
}

}  // namespace sarnovel
