// Registry fixtures for tests: the user hive in a temporary configuration home and a machine
// hive written from a tree.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/sys/file_tree_ops.h"
#include "platform/sys/registry.h"
#include "platform/sys/registry_hive.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;

class RegistryFixtureRoots {
 public:
  RegistryFixtureRoots() : folders_(Inputs(tree_), tree_.Path("machine")) {}
  const TempTree& tree() const { return tree_; }
  std::string UserHiveFile() const { return UserRegistryFolder() + "/hive.dat"; }

  // Writes the machine hive from `root`.
  void WriteMachineHive(const RegistryKey& root) const {
    CreateFolderChain(MachineRegistryFolder(), 0755);
    std::ofstream(MachineRegistryFolder() + "/hive.dat", std::ios::binary) << EncodeHive(root);
  }

 private:
  static FolderInputs Inputs(const TempTree& tree) {
    FolderInputs in;
    in.home = tree.Path("home");
    in.xdg_config_home = tree.Path("config");
    return in;
  }

  TempTree tree_;
  testing::ScopedFolders folders_;
};

// Adds `path` (names split at '\') below `root` and returns the key.
inline RegistryKey& AddKeyPath(RegistryKey& root, std::u16string_view path) {
  RegistryKey* k = &root;
  while (!path.empty()) {
    const size_t cut = path.find(u'\\');
    bool created;
    k = &k->EnsureSubKey(path.substr(0, cut), &created);
    if (cut == std::u16string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return *k;
}

inline std::string Utf16Bytes(std::u16string_view text, bool terminator = true) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  if (terminator) out.append(2, '\0');
  return out;
}

}  // namespace sarnovel::platform
