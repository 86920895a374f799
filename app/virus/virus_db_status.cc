/*
 * Turns a status number into a fixed word; taking a plain int32_t lets values outside the
 * enumeration through to "Unknown", and the returned literals need no freeing.
 */
#include "app/virus/virus_db_status.h"

namespace sarnovel::virus {

const char* VirusDbStatusTypeName(int32_t type) {
  switch (type) {
    case kVirusDbNotInstalled:
      return "NotInstalled";
    case kVirusDbChecking:
      return "Checking";
    case kVirusDbDownloading:
      return "Downloading";
    case kVirusDbInstalling:
      return "Installing";
    case kVirusDbReady:
      return "Ready";
    case kVirusDbFailed:
      return "Failed";
    default:
      return "Unknown";
  }
}

}  // namespace sarnovel::virus
