// Test support: a temporary folder tree made of real files, removed afterwards, and a way to
// run a check as an unprivileged user in a child process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sarnovel::engine::testing {

class TempTree {
 public:
  TempTree();  // a fresh folder under the system's temporary folder, mode 0755
  ~TempTree();  // removes the whole tree (also paths past PATH_MAX)
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::u16string root16() const;
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::u16string Path16(const std::string& relative) const;

  // Creates the file (and its folders) with `size` bytes of 'x'.
  void File(const std::string& relative, size_t size = 1) const;
  void Folder(const std::string& relative) const;
  void Symlink(const std::string& target, const std::string& relative) const;
  void Fifo(const std::string& relative) const;
  // Creates `levels` nested folders named `folder` with `file` (holding `content`) at the bottom,
  // through descriptors so no path length limit is met; returns the file's relative path.
  std::string DeepFile(const std::string& folder, int levels, const std::string& file,
                       const std::string& content) const;
  // A bound Unix-domain socket; returns its fd (kept open by the tree until it goes).
  void Socket(const std::string& relative);

 private:
  std::string root_;
  std::vector<int> sockets_;
};

// True when something (a link included, never followed) is at the path.
bool Exists(const std::string& path);

// Runs `check` in a forked child that has dropped to uid/gid 65534; true when the child
// exited with status 0 (check returned true).
bool RunAsNobody(const std::function<bool()>& check);

// Runs `check` in a forked child with a private mount namespace, so mounts it makes end with it.
// kPassed/kFailed as check answers; kUnavailable when no mount namespace could be made.
enum class NamespaceRun { kPassed, kFailed, kUnavailable };
NamespaceRun RunInMountNamespace(const std::function<bool()>& check);

// Bind-mounts `from` over `onto` (inside RunInMountNamespace); true when done.
bool BindMount(const std::string& from, const std::string& onto);

// Removes a tree of any depth (rm -rf in a child process).
void RemoveTree(const std::string& path);

}  // namespace sarnovel::engine::testing
