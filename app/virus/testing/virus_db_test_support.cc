/*
 * Installs generations into a test store and works out what a disk would hold if the install were
 * cut short. InstallOnce resets, stages, prepares and activates through a chosen set of file
 * operations; the recorder performs them for real, logs them in order and can kill the process
 * before a chosen one. Replaying the log into the power loss model keeps live and durable contents
 * apart, and the durable side can be written out as a folder. The model has to be loaded before
 * the first recorded operation.
 */
#include "app/virus/testing/virus_db_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/virus/virus_db_store.h"
#include "platform/text/utf.h"

namespace sarnovel::virus::testing {

std::u16string W(const std::string& utf8) { return platform::Utf8ToUtf16Lossless(utf8); }
std::string N(const std::u16string& wide) { return platform::Utf16ToUtf8Lossless(wide); }

void WriteAll(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so readers see the bytes on return,
  // but nothing is fsynced.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting keeps results repeatable. A folder that can't be opened
  // gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string InstallOnce(const std::string& root, const std::string& main_cvd, const std::string& tag,
                        RecordingFileOps* recorder, VirusDbFileOps* ops_given) {
  // ops_given wins over the recorder. If both are passed, the main.cvd write is still logged by
  // the recorder.
  VirusDbFileOps& ops = ops_given != nullptr ? *ops_given : recorder != nullptr ? *recorder : RealVirusDbFileOps();
  uint32_t code = 0;
  if (!ResetVirusDbStaging(W(root), code, ops)) return "reset " + std::to_string(code);
  const std::string staging = root + "/.staging";
  if (const uint32_t e = ops.MakeFolderChain(staging)) return "staging " + std::to_string(e);
  if (recorder != nullptr) {
    recorder->RecordUnsyncedWrite(staging + "/main.cvd", main_cvd);
  } else {
    WriteAll(staging + "/main.cvd", main_cvd);
  }
  // Tag "B" gives the manifest "0123456789ABCDEFB", "B" and "daily-B.7z", which lets a test match
  // a manifest to its main.cvd.
  const VirusDbManifest manifest{"0123456789ABCDEF" + tag, tag, "daily-" + tag + ".7z"};
  std::u16string generation, error;
  if (!PrepareVirusDbGeneration(W(root), manifest, generation, error, ops)) return "prepare " + N(error);
  if (!ActivateVirusDbGeneration(W(root), generation, error, ops)) return "activate " + N(error);
  return std::string();
}

void RecordingFileOps::Step() {
  ++count;
  // Callers step before they touch the disk, so kill_at 3 leaves exactly two operations done.
  // SIGKILL can't be caught, so no destructor tidies up.
  if (kill_at != 0 && count == kill_at) ::raise(SIGKILL);
}

uint32_t RecordingFileOps::Record(FileOp op) {
  const uint32_t result = op.result;
  // Failed operations are logged too; the model skips them by their result.
  ops.push_back(std::move(op));
  return result;
}

uint32_t RecordingFileOps::MakeFolder(const std::string& path) {
  Step();
  return Record({FileOp::kMakeFolder, path, "", "", VirusDbFileOps::MakeFolder(path)});
}

uint32_t RecordingFileOps::MakeFolderChain(const std::string& path) {
  std::vector<std::string> missing;
  // Missing levels are gathered deepest first and created in reverse. If only /t exists, /t/a/b
  // gathers /t/a/b and /t/a, then makes /t/a before /t/a/b, each as its own step.
  for (std::string p = path; !p.empty() && p != "/" && !Exists(p); p = p.substr(0, p.rfind('/'))) {
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const uint32_t e = MakeFolder(*it)) return e;
  }
  return VirusDbFileOps::MakeFolderChain(path);
}

uint32_t RecordingFileOps::WriteNewFile(const std::string& path, std::string_view bytes) {
  Step();
  return Record({FileOp::kWriteNew, path, "", std::string(bytes), VirusDbFileOps::WriteNewFile(path, bytes)});
}

void RecordingFileOps::RecordUnsyncedWrite(const std::string& path, const std::string& bytes) {
  Step();
  WriteAll(path, bytes);
  // WriteAll reports no error, so the result is logged as 0.
  Record({FileOp::kWriteUnsynced, path, "", bytes, 0});
}

uint32_t RecordingFileOps::Rename(const std::string& from, const std::string& to) {
  Step();
  return Record({FileOp::kRename, from, to, "", VirusDbFileOps::Rename(from, to)});
}

uint32_t RecordingFileOps::CopyFileFlushed(const std::string& from, const std::string& to, int from_fd) {
  Step();
  return Record({FileOp::kCopy, from, to, "", VirusDbFileOps::CopyFileFlushed(from, to, from_fd)});
}

uint32_t RecordingFileOps::SyncFile(const std::string& path) {
  Step();
  // A dropped flush still counts as a step and reports success, so numbering and the install go on
  // unchanged. It is missing from the log, so the model never makes that data durable.
  if (drop_sync != nullptr && drop_sync(path)) return 0;
  return Record({FileOp::kSyncFile, path, "", "", VirusDbFileOps::SyncFile(path)});
}

uint32_t RecordingFileOps::SyncFolder(const std::string& path) {
  Step();
  if (drop_sync != nullptr && drop_sync(path)) return 0;
  return Record({FileOp::kSyncFolder, path, "", "", VirusDbFileOps::SyncFolder(path)});
}

uint32_t RecordingFileOps::Unlink(const std::string& path) {
  Step();
  return Record({FileOp::kUnlink, path, "", "", VirusDbFileOps::Unlink(path)});
}

uint32_t RecordingFileOps::DeleteTree(const std::string& path) {
  Step();
  return Record({FileOp::kDeleteTree, path, "", "", VirusDbFileOps::DeleteTree(path)});
}

// The root has to be the first node made, because Lookup and Materialize take it to be number 0.
PowerLossModel::PowerLossModel(const std::string& root) : root_(root) { Load(root, NewNode(true)); }

int PowerLossModel::NewNode(bool folder) {
  nodes_.push_back(Node{});
  nodes_.back().folder = folder;
  // Nodes are named by index because a growing vector may move them, which would break pointers
  // and references.
  return static_cast<int>(nodes_.size() - 1);
}

void PowerLossModel::Load(const std::string& path, int node) {
  for (const std::string& name : ListNames(path)) {
    const std::string child_path = path + "/" + name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is not entered. Entries that can't be
    // examined are skipped.
    if (::lstat(child_path.c_str(), &st) != 0) continue;
    const int child = NewNode(S_ISDIR(st.st_mode));
    if (S_ISDIR(st.st_mode)) {
      Load(child_path, child);
    } else {
      nodes_[child].data = nodes_[child].durable_data = TempTree::Read(child_path);
    }
    nodes_[node].entries[name] = child;
    nodes_[node].durable_entries[name] = child;
  }
}

int PowerLossModel::Lookup(const std::string& path) const {
  if (path == root_) return 0;
  // Lookup and Parent call each other, one path level per round, until the root is reached. Only
  // live entries are searched.
  const auto [parent, name] = Parent(path);
  if (parent < 0) return -1;
  const auto it = nodes_[parent].entries.find(name);
  return it == nodes_[parent].entries.end() ? -1 : it->second;
}

std::pair<int, std::string> PowerLossModel::Parent(const std::string& path) const {
  // The slash check keeps out siblings with the same prefix: with root /s, /store/x is refused.
  // The root itself has no parent here and also gives -1.
  if (path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0 || path[root_.size()] != '/') {
    return {-1, ""};
  }
  const size_t slash = path.rfind('/');
  return {Lookup(path.substr(0, slash)), path.substr(slash + 1)};
}

void PowerLossModel::Apply(const FileOp& op) {
  if (op.result != 0) return;
  const auto [parent, name] = Parent(op.path);
  switch (op.kind) {
    case FileOp::kMakeFolder:
      // The name is entered as live only; it becomes durable when the parent folder is synced.
      if (parent >= 0) nodes_[parent].entries[name] = NewNode(true);
      break;
    case FileOp::kWriteNew:
    case FileOp::kWriteUnsynced:
      if (parent >= 0) {
        const int node = NewNode(false);
        nodes_[node].data = op.bytes;
        // WriteNewFile counts as flushing the data, but the file's name still waits for a sync of
        // its folder.
        if (op.kind == FileOp::kWriteNew) nodes_[node].durable_data = op.bytes;
        nodes_[parent].entries[name] = node;
      }
      break;
    case FileOp::kRename:
    case FileOp::kCopy: {
      const int node = Lookup(op.path);
      const auto [to_parent, to_name] = Parent(op.path2);
      if (node < 0 || to_parent < 0) break;
      if (op.kind == FileOp::kRename) {
        // The same node moves, keeping its durable data. The durable maps don't change, so syncing
        // only the target folder would leave both names after a power loss.
        nodes_[parent].entries.erase(name);
        nodes_[to_parent].entries[to_name] = node;
      } else {
        const int copy = NewNode(false);
        nodes_[copy].data = nodes_[copy].durable_data = nodes_[node].data;
        nodes_[to_parent].entries[to_name] = copy;
      }
      break;
    }
    case FileOp::kSyncFile:
      if (const int node = Lookup(op.path); node >= 0) nodes_[node].durable_data = nodes_[node].data;
      break;
    case FileOp::kSyncFolder:
      // This makes the folder's own names durable, not the data of the files they name.
      if (const int node = Lookup(op.path); node >= 0) nodes_[node].durable_entries = nodes_[node].entries;
      break;
    case FileOp::kUnlink:
    case FileOp::kDeleteTree:
      // Only the live name goes. The node stays, so a removed tree comes back after a power loss
      // unless its parent was synced.
      if (parent >= 0) nodes_[parent].entries.erase(name);
      break;
  }
}

void PowerLossModel::Materialize(const std::string& target) const { Write(0, target); }

void PowerLossModel::Write(int node, const std::string& target) const {
  for (const auto& [name, child] : nodes_[node].durable_entries) {
    const std::string path = target + "/" + name;
    if (nodes_[child].folder) {
      ::mkdir(path.c_str(), 0755);
      Write(child, path);
    } else {
      // A file whose name was synced but whose data never was comes out empty.
      WriteAll(path, nodes_[child].durable_data);
    }
  }
}

}  // namespace sarnovel::virus::testing
