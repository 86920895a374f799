// Tells apart the kernel's pseudo file systems, which a scan never enters.
#pragma once

#include <sys/types.h>

#include <set>
#include <string_view>

namespace sarnovel::virus {

class PseudoFileSystems {
 public:
  // Reads the mount table once; devtmpfs shares tmpfs's magic, so devices are the reliable key.
  PseudoFileSystems();

  // True for a folder on proc, sysfs, devtmpfs, devpts, cgroup, securityfs, debugfs, tracefs,
  // configfs, bpf, pstore, mqueue, hugetlbfs, autofs or fusectl. `fd` is the open folder.
  bool Contains(dev_t device, int fd) const;

  static bool IsPseudoType(std::string_view fstype);

 private:
  std::set<dev_t> devices_;
  bool have_table_ = false;
};

}  // namespace sarnovel::virus
