// The subcommands of snvirus. Each takes the process's environment, which main hands it, and
// the arguments after its name, and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "app/foundation/base/environment.h"

namespace sarnovel::snvirus {

// An interrupt (tools/common/interrupt.h) stops the long commands; exit codes as
// tools/common/exit_codes.h.
int DbInstall(const Environment& env, const std::vector<std::string>& args);
int DbActive(const Environment& env, const std::vector<std::string>& args);
int Scan(const Environment& env, const std::vector<std::string>& args);
int Fetch(const Environment& env, const std::vector<std::string>& args);
int Update(const Environment& env, const std::vector<std::string>& args);
int Setting(const Environment& env, const std::vector<std::string>& args);

// "no usable virus database in <store> or <program folder's database>" and how to get one.
std::string NoDatabaseMessage(const Environment& env);

// True when config.ini's [Online] section names a resource service; otherwise says on standard
// error that the section is empty and where the file is.
bool OnlineSettingsPresent(const Environment& env, const char* command);

}  // namespace sarnovel::snvirus
