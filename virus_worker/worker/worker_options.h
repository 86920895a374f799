// The worker's command line and default folders.
#pragma once

#include <string>
#include <vector>

namespace sarnovel::virus {

struct WorkerOptions {
  std::u16string database_folder;
  std::u16string certs_folder;
};

// Folder of the running executable (from /proc/self/exe), empty on failure; no trailing '/'.
std::u16string GetModuleDirectory();

// base + name with one '/' between them unless base already ends with '/' (or '\'); an empty
// base gives the name alone.
std::u16string JoinPath(const std::u16string& base, const std::u16string& name);

// "--database <folder>" and "--certs <folder>", each optional, the last one wins. Defaults are
// "database" and "certs" in exe_folder. False with "unknown worker option",
// "--database requires a path" or "--certs requires a path".
bool ParseWorkerOptions(const std::vector<std::u16string>& args, const std::u16string& exe_folder,
                        WorkerOptions& options, std::string& error);

}  // namespace sarnovel::virus
