/*
 * Decides whether a folder lies on a kernel pseudo file system. The constructor reads the
 * process's mount table and collects the device numbers of mounts whose type is in a fixed list;
 * Contains then looks a device up in that set. If not one mount line could be read, Contains
 * compares the magic from fstatfs instead.
 */
#include "virus_worker/scan/pseudo_fs.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace sarnovel::virus {
namespace {

constexpr std::array<std::string_view, 16> kPseudoTypes = {
    "proc",    "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",   "securityfs", "debugfs",
    "tracefs", "configfs", "bpf",   "pstore", "mqueue", "hugetlbfs", "autofs",     "fusectl"};

// statfs magics of the same set (without devtmpfs); used when the mount table cannot be read.
constexpr std::array<unsigned long, 15> kPseudoMagics = {
    0x9fa0,     0x62656572, 0x1cd1,     0x27e0eb,   0x63677270, 0x73636673, 0x64626720, 0x74726163,
    0x62656570, 0xcafe4a11, 0x6165676c, 0x19800202, 0x958458f6, 0x0187,     0x65735543};

}  // namespace

bool PseudoFileSystems::IsPseudoType(std::string_view fstype) {
  for (auto t : kPseudoTypes)
    if (t == fstype) return true;
  return false;
}

PseudoFileSystems::PseudoFileSystems() {
  // mountinfo: id parent major:minor root mountpoint options [optional...] - fstype source super
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // One line is enough: from then on Contains answers from the set alone, even if it stays
    // empty.
    have_table_ = true;
    std::istringstream fields(line);
    std::string id, parent, devno, word;
    fields >> id >> parent >> devno;
    // The optional fields vary in number, so words are dropped up to the lone "-"; the type
    // follows it.
    while (fields >> word && word != "-") {
    }
    std::string fstype;
    fields >> fstype;
    unsigned maj = 0, min = 0;
    if (IsPseudoType(fstype) && std::sscanf(devno.c_str(), "%u:%u", &maj, &min) == 2)
      devices_.insert(makedev(maj, min));
  }
}

bool PseudoFileSystems::Contains(dev_t device, int fd) const {
  if (have_table_) return devices_.count(device) != 0;
  struct statfs fs;
  // On failure the folder counts as an ordinary one.
  if (fstatfs(fd, &fs) != 0) return false;
  for (auto magic : kPseudoMagics)
    if (static_cast<unsigned long>(fs.f_type) == magic) return true;
  return false;
}

}  // namespace sarnovel::virus
