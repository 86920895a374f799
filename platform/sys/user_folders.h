// Per-user and program folders: the stand-ins for the program's module folder, the local
// application-data folder and the temporary folder.
//
// Every lookup reads its inputs (environment values and the program folder) through one seam,
// so tests can point the roots at temporary folders without touching the process environment.
// Paths are UTF-8 bytes without a trailing '/' (except "/" itself).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sarnovel::platform {

// The inputs of the folder lookups. A field left empty (nullopt) reads as an unset variable.
struct FolderInputs {
  std::optional<std::string> program_folder;  // replaces the folder of /proc/self/exe
  std::optional<std::string> home;            // HOME
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_cache_home;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> xdg_runtime_dir;
  std::optional<std::string> tmpdir;  // TMPDIR
};

// Replaces the inputs for tests (nullopt returns to the real environment and program).
// Not to be called while other threads look folders up.
void SetFolderInputsForTesting(std::optional<FolderInputs> inputs);
// The replacement in force (nullopt: the real environment), so a test can put it back.
std::optional<FolderInputs> FolderInputsForTesting();

// Full path of the running program (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

// Folder of the running program; empty when unknown.
std::string ProgramFolder();

// $HOME when absolute; empty otherwise.
std::string HomeFolder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty when neither is known.
std::string DataHome();
// $XDG_CACHE_HOME, else $HOME/.cache; empty when unknown.
std::string CacheHome();
// $XDG_CONFIG_HOME, else $HOME/.config; empty when unknown.
std::string ConfigHome();

// The per-user temporary folder: $XDG_RUNTIME_DIR when it is a real folder owned by this user
// and closed to others, else $TMPDIR/brevalo-<uid> (TMPDIR defaulting to /tmp), created 0700.
// The folder is opened without following links and must belong to this user with no access
// for group or others; a folder of someone else, or a link planted in its place, is refused.
// Returns the path, or empty with *error set to a Windows error number.
std::string UserTempFolder(uint32_t* error = nullptr);

}  // namespace sarnovel::platform
