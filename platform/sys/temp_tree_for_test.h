// A temporary folder for tests, removed with everything in it when the object dies.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sys/file_tree_ops.h"

namespace sarnovel::platform {

class TempTree {
 public:
  TempTree() {
    std::string tmpl = "/tmp/brevalo-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempTree() {
    if (!path_.empty()) DeleteTree(path_);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes `bytes` to the relative path, creating nothing else.
  std::string Write(const std::string& rel, const std::string& bytes) const {
    const std::string p = *this / rel;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string MakeDir(const std::string& rel, mode_t mode = 0755) const {
    const std::string p = *this / rel;
    ::mkdir(p.c_str(), mode);
    return p;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

}  // namespace sarnovel::platform
