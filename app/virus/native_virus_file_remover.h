// Deleting one threat file for good, through the engine's permanent delete (which reaches the
// file without following any link and refuses links, special and read-only files).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

namespace sarnovel::virus {

class INativeVirusFileRemover {
 public:
  virtual ~INativeVirusFileRemover() = default;
  // True when the file is gone: deleted now, or it no longer existed. An empty path gives
  // "Empty threat path."; a file that cannot be examined (other than missing) or deleted gives
  // "Failed to delete the threat.".
  virtual bool Remove(const std::u16string& path, std::u16string& error) = 0;
};

// `examine` stands for lstat(2) (tests inject its errors).
using LstatFunction = std::function<int(const char* path, struct stat* st)>;
std::shared_ptr<INativeVirusFileRemover> MakeNativeVirusFileRemover(LstatFunction examine = nullptr);

}  // namespace sarnovel::virus
