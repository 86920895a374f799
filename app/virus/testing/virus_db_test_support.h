// Helpers of the virus-database store tests: a store in a temporary folder, a recording file
// seam and a model of what survives a power loss.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/virus/virus_db_file_ops.h"
#include "app/virus/virus_db_names.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus::testing {

std::u16string W(const std::string& utf8);
std::string N(const std::u16string& wide);
using platform::testing::Exists;
using platform::testing::TempTree;
void WriteAll(const std::string& path, const std::string& bytes);
std::vector<std::string> ListNames(const std::string& folder);  // sorted, without . and ..

// Fills ".staging" with `main_cvd` (through the recorder as an unsynced write when one is
// given, as 7-Zip leaves its files), prepares and activates, changing the store through `ops`
// (the recorder when one is given, else the real operations). Empty, or the failing step's
// text.
class RecordingFileOps;
std::string InstallOnce(const std::string& root, const std::string& main_cvd, const std::string& tag,
                        RecordingFileOps* recorder = nullptr, VirusDbFileOps* ops = nullptr);

struct FileOp {
  enum Kind { kMakeFolder, kWriteNew, kWriteUnsynced, kRename, kCopy, kSyncFile, kSyncFolder, kUnlink, kDeleteTree };
  Kind kind;
  std::string path;
  std::string path2;  // rename and copy target
  std::string bytes;  // written bytes
  uint32_t result = 0;
};

// Performs the real operations and records each one (MakeFolderChain as one kMakeFolder per
// created level). With kill_at > 0 the process kills itself with SIGKILL before operation
// number kill_at (counting from 1). `ignore_sync` drops the fsyncs a predicate selects
// (to show what happens without them).
class RecordingFileOps : public VirusDbFileOps {
 public:
  uint32_t MakeFolder(const std::string& path) override;
  uint32_t MakeFolderChain(const std::string& path) override;
  uint32_t WriteNewFile(const std::string& path, std::string_view bytes) override;
  uint32_t Rename(const std::string& from, const std::string& to) override;
  uint32_t CopyFileFlushed(const std::string& from, const std::string& to, int from_fd = -1) override;
  uint32_t SyncFile(const std::string& path) override;
  uint32_t SyncFolder(const std::string& path) override;
  uint32_t Unlink(const std::string& path) override;
  uint32_t DeleteTree(const std::string& path) override;

  // A write the caller made itself without fsync (as 7-Zip's extraction is), for the model.
  void RecordUnsyncedWrite(const std::string& path, const std::string& bytes);

  std::vector<FileOp> ops;
  uint64_t count = 0;
  uint64_t kill_at = 0;
  bool (*drop_sync)(const std::string& path) = nullptr;

 private:
  void Step();
  uint32_t Record(FileOp op);
};

// What a disk holds after a power loss: file data only up to each file's last fsync, folder
// entries only as of each folder's last fsync. Built from a tree taken as durable and the
// operations that followed.
class PowerLossModel {
 public:
  explicit PowerLossModel(const std::string& root);
  void Apply(const FileOp& op);
  // Writes the durable state of the tree to `target` (an existing empty folder).
  void Materialize(const std::string& target) const;

 private:
  struct Node {
    bool folder = false;
    std::string data;                            // what the page cache holds
    std::string durable_data;                    // what the disk holds
    std::map<std::string, int> entries;          // live entries of a folder
    std::map<std::string, int> durable_entries;  // entries as of the last fsync
  };
  int NewNode(bool folder);
  // Node and (parent node, name) of a path below the root; -1 when absent.
  int Lookup(const std::string& path) const;
  std::pair<int, std::string> Parent(const std::string& path) const;
  void Load(const std::string& path, int node);
  void Write(int node, const std::string& target) const;

  std::string root_;
  std::vector<Node> nodes_;
};

}  // namespace sarnovel::virus::testing
