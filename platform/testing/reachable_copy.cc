/*
 * Mirrors files under a temporary root, keeping their absolute paths below it. The constructor
 * first proves that other users can pass the folders leading there; adding a path then creates its
 * parents and hands the rest to a recursive link-or-copy step. Hard-linked files share their
 * content with the original, so writing to one changes both.
 */
#include "platform/testing/reachable_copy.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace sarnovel::platform::testing {

namespace fs = std::filesystem;

void LinkOrCopy(const std::string& from, const std::string& to) {
  const fs::file_status status = fs::symlink_status(from);
  if (fs::is_symlink(status)) {
    fs::copy_symlink(from, to);
  } else if (fs::is_directory(status)) {
    fs::create_directory(to);
    fs::permissions(to, status.permissions());  // as the original, whatever the umask
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
      LinkOrCopy(entry.path(), (fs::path(to) / entry.path().filename()).string());
    }
  } else {
    std::error_code linked;
    // Hard links cannot cross file systems; the error code turns that failure into a copy instead
    // of an exception.
    fs::create_hard_link(from, to, linked);  // programs built with sanitizers are large
    if (linked) fs::copy_file(from, to);
  }
}

ReachableCopy::ReachableCopy() : tree_(0755) {
  for (fs::path folder = tree_.root(); folder != folder.root_path(); folder = folder.parent_path()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      throw std::runtime_error("other users cannot pass " + folder.string() + ": set TMPDIR to a folder they can");
    }
  }
}

std::string ReachableCopy::Add(const std::string& path) const {
  if (path.empty() || path.front() != '/') throw std::runtime_error("not an absolute path: " + path);
  const std::string copy = tree_.root() + path;
  if (fs::exists(fs::symlink_status(copy))) return copy;
  fs::path folder = tree_.root();
  // relative_path() drops the leading "/", because appending an absolute path would replace
  // `folder`. For "/a/b/c" the loop makes "a" and "a/b".
  for (const fs::path& name : fs::path(path).parent_path().relative_path()) {
    folder /= name;
    if (fs::create_directory(folder)) fs::permissions(folder, fs::perms(0755));  // whatever the umask
  }
  LinkOrCopy(path, copy);
  return copy;
}

}  // namespace sarnovel::platform::testing
