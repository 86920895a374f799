/*
 * Takes the platform's per-user temporary folder, turns an empty answer into an error text with
 * its code, and strips trailing slashes but keeps a lone "/".
 */
#include "app/foundation/desktop/user_runtime_folder.h"

#include <cstdint>

#include "platform/sys/user_folders.h"

namespace sarnovel {

bool UserRuntimeFolder(std::string* folder, std::string* error) {
  uint32_t code = 0;
  std::string path = platform::UserTempFolder(&code);
  if (path.empty()) {
    *error = "no private per-user runtime folder (error " + std::to_string(code) + ")";
    return false;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  *folder = path;
  return true;
}

}  // namespace sarnovel
