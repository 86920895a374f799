// The subcommands of snvirus. Each takes the arguments after its name and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace sarnovel::snvirus {

// An interrupt (tools/common/interrupt.h) stops the long commands; exit codes as
// tools/common/exit_codes.h.
int DbInstall(const std::vector<std::string>& args);
int DbActive(const std::vector<std::string>& args);
int Scan(const std::vector<std::string>& args);
int Fetch(const std::vector<std::string>& args);
int Update(const std::vector<std::string>& args);
int Setting(const std::vector<std::string>& args);

// "no usable virus database in <store> or <program folder's database>" and how to get one.
std::string NoDatabaseMessage();

// True when config.ini's [Online] section names a resource service; otherwise says on standard
// error that the section is empty and where the file is.
bool OnlineSettingsPresent(const char* command);

}  // namespace sarnovel::snvirus
