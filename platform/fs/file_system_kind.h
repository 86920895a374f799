// Recognises the pseudo file systems that walks never enter (proc, sysfs, devtmpfs, devpts,
// cgroup, securityfs, debugfs, tracefs, configfs, bpf, pstore, mqueue, hugetlbfs, autofs,
// fusectl). Other local mounts are ordinary folders.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace sarnovel::platform {

// True when the folder open on `fd` lies on a pseudo file system. A failed fstatfs gives false.
bool IsPseudoFileSystem(int fd);

// True when the mount table lists the file system of device `device` as `type`
// (read from /proc/self/mountinfo).
bool MountTypeIs(dev_t device, std::string_view type);

}  // namespace sarnovel::platform
