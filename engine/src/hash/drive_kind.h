// The kind of drive the scan roots live on, which sizes the hashing pools. Read from
// /sys/block/<dev>/queue/rotational of the device that holds each root, followed from a
// partition to its disk, from a device-mapper device to the devices below it and from a loop
// device to the device of its backing file. Anything that cannot be followed is unknown.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/src/hash/hash_pool.h"

namespace sarnovel::hash {

// Where the probe looks: the sysfs mount and how a path becomes its device number.
struct DriveProbe {
  std::string sysfs = "/sys";
  std::function<bool(const std::string& path, dev_t* device)> device_of;  // default: stat
};

// The first root that is not on a solid-state device decides: rotating or unknown. No roots
// give unknown; all on solid-state devices give solid-state.
DriveKind DetectDriveKind(const std::vector<std::u16string>& roots);
DriveKind DetectDriveKindWith(const std::vector<std::u16string>& roots, const DriveProbe& probe);

}  // namespace sarnovel::hash
