// The status of a virus-database run as the user interface sees it, and the window message
// that carries one from the downloader's thread to the main window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/virus/virus_db_source.h"
#include "platform/win/win_messages.h"

namespace sarnovel::virus {

enum VirusDbStatusType : int32_t {
  kVirusDbNotInstalled = 0,  // the page's own state, and the system road's end when its folder has none
  kVirusDbChecking = 1,
  kVirusDbDownloading = 2,
  kVirusDbInstalling = 3,
  kVirusDbReady = 4,
  kVirusDbFailed = 5,
};

struct VirusDbStatus {
  VirusDbStatus() = default;
  // A status as the run's steps and the page make it; the reporter stamps the source.
  VirusDbStatus(int32_t type_in, std::u16string message_in = {}, int64_t current_in = 0, int64_t total_in = 0)
      : type(type_in), message(std::move(message_in)), current(current_in), total(total_in) {}

  int32_t type = kVirusDbNotInstalled;
  std::u16string message;               // the user-facing text; empty except for Failed
  int64_t current = 0;                  // bytes received (Downloading only)
  int64_t total = 0;                    // bytes expected (Downloading only; 0 when unknown)
  std::optional<VirusDbSource> source;  // what the run that reports it read; none from elsewhere
};

// wParam 0, lParam a heap VirusDbStatus* that the receiver frees (see VirusDbStatusReporter).
inline constexpr platform::UINT WM_VIRUSDB_STATUS = platform::WM_APP + 77;

// "NotInstalled", "Checking", "Downloading", "Installing", "Ready", "Failed"; "Unknown" else.
const char* VirusDbStatusTypeName(int32_t type);

}  // namespace sarnovel::virus
