// The update launcher's decisions that need no window: whether the online version is newer,
// the updater's command line, and the update-tip throttle kept in config.ini.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/foundation/formats/cmd_line_parse.h"

namespace sarnovel {

// What the updater is told about this installation.
struct UpdaterFacts {
  std::u16string program_file;
  std::u16string config_file;
  std::u16string online_version;
  std::u16string current_version;
  std::u16string version_info;
  std::u16string company = u"morvessa";
  bool oversea = true;
  bool force = false;
};

// Dotted numbers ("2.0.10") compare number by number, a missing part counting as 0; when
// either text is not a dotted number, the texts compare code unit by code unit.
bool IsNewerVersion(const std::u16string& online, const std::u16string& current);

// Sets the updater's options, keyed "/appfile" ... "/wndhandle", in `line`.
void UpdaterCommandLine(const UpdaterFacts& facts, uint64_t msg_window, uint64_t owner_window, int64_t pid,
                        const std::u16string& base_url, CCmdLineParse* line);

// One "/name=value" argument per option, in the command line's order and with the value as
// Build gives it between its quotes: a value can never add an option of its own.
std::vector<std::string> UpdaterArguments(const CCmdLineParse& command_line);

// Ten million 100-ns intervals a second, seven days.
inline constexpr uint64_t kTipInterval = 6048000000000ULL;

// The current UTC time as a FILETIME count.
int64_t CurrentFileTime();

// Whether an update tip may be shown at `now`: no record (0, empty, unreadable) or one at
// least seven days away, in either direction.
bool MayShowUpdateTip(const std::u16string& config_file, int64_t now);

// Stores "0" when `reset`, else `now`, as the last tip time; false when the write failed.
bool StoreTipTime(const std::u16string& config_file, bool reset, int64_t now);

}  // namespace sarnovel
