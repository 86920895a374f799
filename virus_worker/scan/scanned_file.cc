/*
 * Builds a file's identity and its size-and-time record from a stat result; a size that is not
 * positive is stored as 0.
 */
#include "platform/os/file_time.h"
#include "virus_worker/scan/scan_engine.h"

namespace sarnovel::virus {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

ScannedFile ScannedFileOf(const struct stat& st) {
  return {IdentityOf(st), st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0,
          platform::FileTimeFromTimespec(st.st_mtim)};
}

}  // namespace sarnovel::virus
