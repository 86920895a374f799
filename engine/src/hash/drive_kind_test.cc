/*
 * Checks drive detection against a sysfs tree built in a temporary folder, so the results do not
 * depend on the machine's own disks. FakeSysfs writes the device folders and links, and its Kind
 * method hands DetectDriveKindWith a probe that points at the tree and takes device numbers from a
 * map instead of stat. A last test runs the default probe on the real system, where just the
 * answer for /proc is known beforehand.
 */
#include "engine/src/hash/drive_kind.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>

#include "platform/testing/temp_tree.h"

namespace sarnovel::hash {
namespace {

using platform::testing::TempTree;

// A small sysfs: sda (rotating) with partition sda1, nvme0n1 (solid-state), dm-0 over sda1,
// dm-1 over nvme0n1, loop0 backed by a file on nvme0n1, and a device without a queue.
class FakeSysfs {
 public:
  FakeSysfs() {
    Disk("sda", "8:0", "1");
    Partition("sda", "sda1", "8:1");
    Disk("nvme0n1", "259:0", "0");
    Disk("dm-0", "254:0", "0");  // device mapper reports 0 whatever lies below
    Slave("dm-0", "sda/sda1");
    Disk("dm-1", "254:1", "0");
    Slave("dm-1", "nvme0n1");
    // The loop device's own flag says rotating while its backing file is on nvme0n1, so a
    // solid-state answer shows that the flag was passed over.
    Disk("loop0", "7:0", "1");
    tree_.Write("sys/devices/virtual/block/loop0/loop/backing_file", "/images/disk.img\n");
    // The folder exists and its link resolves, but there is no queue/rotational in it: unknown
    // must come from the missing flag, not from a broken link.
    tree_.Folder("sys/devices/virtual/block/odd");
    Link("odd", "9:9", "virtual/block/odd");
    // /images/disk.img is listed because the backing file is looked up through device_of like a
    // root. 0:42 gets no link under dev/block, so resolving it fails.
    devices_ = {{"/on-sda1", makedev(8, 1)},   {"/on-nvme", makedev(259, 0)}, {"/on-dm0", makedev(254, 0)},
                {"/on-dm1", makedev(254, 1)},  {"/on-loop", makedev(7, 0)},   {"/images/disk.img", makedev(259, 0)},
                {"/on-tmpfs", makedev(0, 42)}, {"/on-odd", makedev(9, 9)}};
  }

  DriveKind Kind(std::vector<std::u16string> roots) const {
    DriveProbe probe;
    probe.sysfs = tree_.Path("sys");
    probe.device_of = [this](const std::string& path, dev_t* device) {
      const auto it = devices_.find(path);
      if (it == devices_.end()) return false;
      *device = it->second;
      return true;
    };
    return DetectDriveKindWith(roots, probe);
  }

 private:
  void Disk(const std::string& name, const std::string& numbers, const std::string& rotational) {
    const std::string where = name.rfind("dm-", 0) == 0 || name.rfind("loop", 0) == 0 ? "virtual/block/" : "pci/block/";
    tree_.Write("sys/devices/" + where + name + "/queue/rotational", rotational + "\n");
    Link(name, numbers, where + name);
  }
  void Partition(const std::string& disk, const std::string& name, const std::string& numbers) {
    // The partition lies inside the disk's folder and has no queue of its own; the flag is found
    // just by stepping up to the parent.
    tree_.Write("sys/devices/pci/block/" + disk + "/" + name + "/partition", "1\n");
    Link(name, numbers, "pci/block/" + disk + "/" + name);
  }
  void Slave(const std::string& dm, const std::string& below) {
    tree_.Folder("sys/devices/virtual/block/" + dm + "/slaves");
    // "sda/sda1" gives "sda1". Without a slash find returns npos, and npos + 1 wraps to 0, so
    // "nvme0n1" stays whole.
    const std::string name = below.substr(below.find('/') + 1);
    ASSERT_EQ(::symlink(tree_.Path("sys/devices/pci/block/" + below).c_str(),
                        tree_.Path("sys/devices/virtual/block/" + dm + "/slaves/" + name).c_str()),
              0);
  }
  void Link(const std::string&, const std::string& numbers, const std::string& target) {
    tree_.Folder("sys/dev/block");
    // The target is relative to sys/dev/block, so "../../devices/" leads to sys/devices inside the
    // temporary tree.
    ASSERT_EQ(::symlink(("../../devices/" + target).c_str(), tree_.Path("sys/dev/block/" + numbers).c_str()), 0);
  }

  TempTree tree_;
  std::map<std::string, dev_t> devices_;
};

TEST(DriveKind, FollowsPartitionsMappersAndLoops) {
  const FakeSysfs sysfs;
  struct Case {
    const char* name;
    std::vector<std::u16string> roots;
    DriveKind kind;
  };
  // The last two cases hold the same roots in opposite order: the first root that is not solid
  // state decides, so rotating does not outrank unknown between roots as it does among the devices
  // below a mapper.
  const Case cases[] = {
      {"no roots", {}, DriveKind::kUnknown},
      {"partition of a rotating disk", {u"/on-sda1"}, DriveKind::kRotating},
      {"solid-state disk", {u"/on-nvme"}, DriveKind::kSolidState},
      {"device mapper over a rotating partition", {u"/on-dm0"}, DriveKind::kRotating},
      {"device mapper over a solid-state disk", {u"/on-dm1"}, DriveKind::kSolidState},
      {"loop device backed by a file on solid state", {u"/on-loop"}, DriveKind::kSolidState},
      {"no block device (tmpfs)", {u"/on-tmpfs"}, DriveKind::kUnknown},
      {"device without a queue", {u"/on-odd"}, DriveKind::kUnknown},
      {"missing root", {u"/missing"}, DriveKind::kUnknown},
      {"all solid state", {u"/on-nvme", u"/on-dm1"}, DriveKind::kSolidState},
      {"rotating then unknown", {u"/on-sda1", u"/on-tmpfs"}, DriveKind::kRotating},
      {"unknown then rotating", {u"/on-tmpfs", u"/on-sda1"}, DriveKind::kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sysfs.Kind(c.roots), c.kind);
  }
}

TEST(DriveKind, RealSystemGivesAnAnswerWithoutFailing) {
  const DriveKind kind = DetectDriveKind({u"/", u"/proc"});
  EXPECT_TRUE(kind == DriveKind::kRotating || kind == DriveKind::kSolidState || kind == DriveKind::kUnknown);
  EXPECT_EQ(DetectDriveKind({u"/proc"}), DriveKind::kUnknown) << "a pseudo file system has no block device";
}

}  // namespace
}  // namespace sarnovel::hash
