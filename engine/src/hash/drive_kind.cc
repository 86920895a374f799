/*
 * Resolves scan roots to a drive kind by walking sysfs. A root's path becomes a device number,
 * which names a link under dev/block; OfDeviceDir follows that link and either reads the
 * rotational flag or recurses, going back through OfPath for a loop device's backing file. One
 * depth counter runs through both methods, and a step that cannot be followed ends as kUnknown.
 */
#include "engine/src/hash/drive_kind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDepth = 8;  // stacked devices deeper than this are not followed

bool StatDevice(const std::string& path, dev_t* device) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  *device = info.st_dev;
  return true;
}

// A missing file and an empty first line both give "", so callers need no existence check. getline
// drops the newline, so "1\n" compares equal to "1".
std::string ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  return line;
}

class Prober {
 public:
  explicit Prober(const DriveProbe& probe) : probe_(probe) {}

  DriveKind OfPath(const std::string& path, int depth) {
    dev_t device = 0;
    const bool known = probe_.device_of ? probe_.device_of(path, &device) : StatDevice(path, &device);
    if (!known) return DriveKind::kUnknown;
    const fs::path link =
        fs::path(probe_.sysfs) / "dev/block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    return OfDeviceDir(link, depth);
  }

 private:
  DriveKind OfDeviceDir(const fs::path& entry, int depth) {
    // Depths 0 to 8 are examined and 9 gives unknown, which also ends a cycle of devices that back
    // each other.
    if (depth > kMaxDepth) return DriveKind::kUnknown;
    std::error_code ec;
    fs::path dir = fs::canonical(entry, ec);
    if (ec) return DriveKind::kUnknown;
    // The rotational flag is read from the whole disk, so sda/sda1 becomes sda before the lookups
    // below.
    if (fs::exists(dir / "partition", ec)) dir = dir.parent_path();

    // A loop device is as fast as the device of its backing file.
    const std::string backing = ReadFirstLine(dir / "loop/backing_file");
    if (!backing.empty()) return OfPath(backing, depth + 1);

    // A device-mapper device (LVM, LUKS) is as slow as the slowest device below it.
    const fs::path slaves = dir / "slaves";
    if (fs::is_directory(slaves, ec)) {
      bool any = false;
      DriveKind kind = DriveKind::kSolidState;
      for (const auto& slave : fs::directory_iterator(slaves, ec)) {
        any = true;
        const DriveKind below = OfDeviceDir(slave.path(), depth + 1);
        if (below != DriveKind::kSolidState) {
          // Rotating wins over unknown and unknown over solid state, whatever order the folder
          // lists them in.
          kind = below;
          if (below == DriveKind::kRotating) break;
        }
      }
      if (ec) return DriveKind::kUnknown;
      // An empty slaves folder decides nothing; the device's own flag does.
      if (any) return kind;
    }

    const std::string rotational = ReadFirstLine(dir / "queue/rotational");
    if (rotational == "1") return DriveKind::kRotating;
    if (rotational == "0") return DriveKind::kSolidState;
    return DriveKind::kUnknown;
  }

  const DriveProbe& probe_;
};

}  // namespace

DriveKind DetectDriveKindWith(const std::vector<std::u16string>& roots, const DriveProbe& probe) {
  if (roots.empty()) return DriveKind::kUnknown;
  Prober prober(probe);
  for (const auto& root : roots) {
    DriveKind kind = DriveKind::kUnknown;
    // Advancing a directory_iterator in a range-for throws even though its constructor took an
    // error_code, so that failure becomes unknown here.
    try {
      kind = prober.OfPath(platform::Utf16ToUtf8Lossless(root), 0);
    } catch (...) {
      kind = DriveKind::kUnknown;
    }
    if (kind != DriveKind::kSolidState) return kind;
  }
  return DriveKind::kSolidState;
}

DriveKind DetectDriveKind(const std::vector<std::u16string>& roots) { return DetectDriveKindWith(roots, DriveProbe{}); }

}  // namespace sarnovel::hash
