// Lists the regular files under the roots of one scan.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace sarnovel::virus {

class IFileWalker {
 public:
  virtual ~IFileWalker() = default;
  // Calls `on_file` once per regular file with its absolute path; a false answer ends the walk.
  // Returns false with a text only when no root can be used; true also when ended early.
  virtual bool Walk(const std::vector<std::u16string>& roots, const std::atomic<bool>& cancel,
                    const std::function<bool(const std::u16string&)>& on_file, std::string& error) = 0;
};

}  // namespace sarnovel::virus
