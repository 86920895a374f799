// Test support: a temporary folder tree of real files, removed with everything in it (paths past
// PATH_MAX included) when the object dies, and file contents for it. Failing to make what a test
// asked for throws std::runtime_error, which fails the test that asked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sarnovel::platform::testing {

class TempTree {
 public:
  // A fresh folder with `mode` in `parent`, by default the system's temporary folder ($TMPDIR or
  // /tmp); root() is its real path, so paths built from it have no linked ancestor.
  explicit TempTree(mode_t mode = 0755, const std::string& parent = {});
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::u16string root16() const;
  std::string Path(std::string_view relative) const;  // root() + "/" + relative, any bytes
  std::u16string Path16(std::string_view relative) const;

  // Writes `bytes` to the file, creating its missing folders; returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const;
  // A file (and its missing folders) of `size` bytes of 'x'; returns its path.
  std::string File(std::string_view relative, size_t size = 1) const;
  // The folder with `mode` (under the umask, as mkdir gives it), creating its missing parents;
  // an existing folder stays as it is. Returns its path.
  std::string Folder(std::string_view relative, mode_t mode = 0755) const;
  void Symlink(const std::string& target, std::string_view relative) const;
  void Fifo(std::string_view relative) const;
  // A bound Unix-domain socket, kept open by the tree until it goes.
  void Socket(std::string_view relative);
  // `levels` nested folders named `folder` with `file` holding `content` at the bottom, made
  // through descriptors so no path length limit is met; returns the file's relative path.
  std::string DeepFile(const std::string& folder, int levels, const std::string& file,
                       const std::string& content) const;

  // The whole content of a file; empty when it cannot be read.
  static std::string Read(const std::string& path);

 private:
  std::string root_;
  std::vector<int> sockets_;
};

// True when something (a link included, never followed) is at the path.
bool Exists(const std::string& path);

// Removes a tree of any depth (rm -rf in a child process).
void RemoveTree(const std::string& path);

// `size` bytes from a fixed pseudo-random sequence chosen by `seed`.
std::string PatternBytes(size_t size, uint32_t seed);

}  // namespace sarnovel::platform::testing
