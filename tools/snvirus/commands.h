// The subcommands of snvirus. Each takes the arguments after its name and returns the exit code.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace sarnovel::snvirus {

// Set by SIGINT and SIGTERM; long commands stop when they see it.
extern std::atomic<bool> g_cancel;

int DbInstall(const std::vector<std::string>& args);
int DbActive(const std::vector<std::string>& args);
int Scan(const std::vector<std::string>& args);
int Fetch(const std::vector<std::string>& args);
int Update(const std::vector<std::string>& args);

}  // namespace sarnovel::snvirus
