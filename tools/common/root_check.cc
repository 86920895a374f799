/*
 * Turns the paths given to a command-line tool into the folders it will scan, or into one-line
 * reasons for refusing them. CheckScanRoots runs each path through the platform check, and
 * ProblemOf reduces the outcome to either a reason or a real path. Results are kept by the path's
 * index, so messages follow the order given even though nested roots are dropped in another order.
 * SayProtectedRoots works on the CheckedRoots this returns, so it comes second. The remaining
 * functions judge a rules file or build its path and share no state.
 */
#include "tools/common/root_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fs/scan_root.h"
#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"
#include "tools/common/printable.h"

namespace sarnovel::tools {
namespace {

// strerror's text as the rest of a line: "no such file or directory".
std::string ErrorText(int err) {
  std::string text = std::strerror(err);
  // The cast matters because tolower is undefined for a negative char other than EOF.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Shared by folder roots and the rules file: EACCES gives "cannot be read: permission denied",
// while ENOENT gives just "no such file or directory".
std::string OpenProblem(int err) {
  if (err == ENOTDIR) return "not a folder";
  if (err == EACCES || err == EPERM) return "cannot be read: " + ErrorText(err);
  return ErrorText(err);
}

// Equal paths count as under. The character after the prefix must be a slash: for root "/a/b",
// "/a/b/c" matches, but "/a/bc" has 'c' at index 4 and does not. "/" needs its own case, since the
// character at index 1 of "/a" is no slash.
bool IsUnder(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// A root that could not be opened because no descriptor was left, in the process or the system.
bool ShortOfDescriptors(const platform::ScanRootCheck& check) {
  return check.fault == platform::ScanRootFault::kNotOpened && (check.error == EMFILE || check.error == ENFILE);
}

// An empty result means the root is usable. Only then is *resolved set, by moving the string out
// of `check`, so check.resolved must not be read afterwards.
std::string ProblemOf(platform::ScanRootCheck& check, std::string* resolved) {
  switch (check.fault) {
    case platform::ScanRootFault::kNone:
      *resolved = std::move(check.resolved);
      return {};
    case platform::ScanRootFault::kEmptyPath:
      return "an empty path";
    case platform::ScanRootFault::kNotReached:
      return check.error == EACCES ? "cannot be reached: " + ErrorText(check.error) : ErrorText(check.error);
    case platform::ScanRootFault::kUnresolved:
      return "cannot be resolved to a real path";
    case platform::ScanRootFault::kNotOpened:
      return OpenProblem(check.error);
    case platform::ScanRootFault::kPseudoFileSystem:
      return "a pseudo file system, which scans do not enter";
  }
  // Reached only for a fault without a case above; the non-empty text keeps such a root from
  // counting as usable.
  return "cannot be scanned";
}

}  // namespace

std::string RootProblem(const std::string& root, std::string* resolved) {
  platform::ScanRootCheck check = platform::CheckScanRoot(root);
  return ProblemOf(check, resolved);
}

CheckedRoots CheckScanRoots(const char* tool, const std::vector<std::string>& roots, std::FILE* err) {
  struct Usable {
    size_t index;
    std::string resolved;
  };
  std::vector<Usable> usable;
  std::vector<std::string> problems(roots.size());
  bool short_of_descriptors = false;
  for (size_t i = 0; i < roots.size(); ++i) {
    std::string resolved;
    platform::ScanRootCheck check = platform::CheckScanRoot(roots[i]);
    short_of_descriptors |= ShortOfDescriptors(check);
    problems[i] = ProblemOf(check, &resolved);
    if (problems[i].empty()) usable.push_back({i, std::move(resolved)});
  }
  // A copy, because the loop below still needs the dropped entries to say which root covers them.
  std::vector<Usable> kept = usable;
  platform::DropNestedRoots(
      &kept, [](const Usable& a, const Usable& b) { return a.resolved.size() < b.resolved.size(); },
      [](const Usable& root, const Usable& earlier) { return IsUnder(root.resolved, earlier.resolved); });
  std::vector<bool> is_kept(roots.size(), false);
  std::vector<bool> is_nested(roots.size(), false);
  for (const Usable& k : kept) is_kept[k.index] = true;
  // A usable root that was not kept gets a reason naming the kept root around it, as the user
  // typed that one. Given "/a/b" and "/a", with no links involved, "/a" is kept and problems[0]
  // becomes "inside /a, which is scanned whole".
  for (const Usable& u : usable) {
    if (is_kept[u.index]) continue;
    is_nested[u.index] = true;
    for (const Usable& k : kept) {
      if (!IsUnder(u.resolved, k.resolved)) continue;
      const std::string outer = Printable(roots[k.index]);
      problems[u.index] = u.resolved == k.resolved ? "the same folder as " + outer + ", scanned once"
                                                   : "inside " + outer + ", which is scanned whole";
      break;
    }
  }

  CheckedRoots out;
  out.short_of_descriptors = short_of_descriptors;
  for (size_t i = 0; i < roots.size(); ++i) {
    if (is_kept[i]) {
      out.kept.push_back(roots[i]);
      // `kept` may no longer be in the order given, so the real path is looked up by index. This
      // keeps out.resolved parallel to out.kept, which callers pair by position.
      for (const Usable& k : kept) {
        if (k.index == i) out.resolved.push_back(k.resolved);
      }
    } else if (is_nested[i]) {
      // Every file below it is scanned through the outer root: nothing is missed.
      std::fprintf(err, "%s: note: %s: %s\n", tool, Printable(roots[i]).c_str(), problems[i].c_str());
    } else {
      out.dropped = true;
      std::fprintf(err, "%s: %s: %s\n", tool, Printable(roots[i]).c_str(), problems[i].c_str());
    }
  }
  // Short of descriptors the scan fails as one would, and its caller says so.
  if (out.kept.empty() && !short_of_descriptors) std::fprintf(err, "%s: no folder left to scan\n", tool);
  return out;
}

void SayProtectedRoots(const char* tool, const CheckedRoots& checked,
                       const std::function<bool(const std::string& real_path)>& is_protected, std::FILE* err) {
  for (size_t i = 0; i < checked.kept.size() && i < checked.resolved.size(); ++i) {
    if (is_protected(checked.resolved[i]))
      std::fprintf(err, "%s: note: %s: a protected folder, which --protect leaves alone\n", tool,
                   Printable(checked.kept[i]).c_str());
  }
}

std::string JunkModeTakesNoFolder(const std::string& folder) {
  return "junk mode scans the folders its rules file names and takes no folder: " + Printable(folder);
}

std::string ReadableFileProblem(const std::string& path) {
  if (path.empty()) return "an empty path";
  // Judged without opening it: an open of a device (root runs the tools) has effects of its own,
  // and the engine's walk, the one judge of the file, refuses what is not a regular file anyway.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return OpenProblem(errno);
  if (!S_ISREG(st.st_mode)) return "not a file";
  // AT_EACCESS tests the effective user and group, which an open would use; without it the real
  // ones are tested.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return OpenProblem(errno);
  return {};
}

// Only builds the path; whether the file exists is not checked here.
std::string DefaultRulesFile() {
  const std::string folder = platform::ProgramFolder();
  return folder.empty() ? std::string() : platform::JoinPath(folder, "package/junkfileconfig.xml");
}

}  // namespace sarnovel::tools
