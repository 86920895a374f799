// Test support: checks run in a forked child, as another user (tests run as root, where no
// permission check applies) or in a private mount namespace. The child never returns into the
// test: it ends with _exit once the check has answered.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace sarnovel::platform::testing {

// A child that dropped to uid/gid 65534 and reports through a pipe.
struct NobodyChild {
  pid_t pid = -1;
  int report_fd = -1;
};

// Starts `check` as nobody; the parent goes on at once (to serve the child, say). The report is
// "setuid failed" when the child could not drop its rights.
NobodyChild StartAsNobody(const std::function<std::string()>& check);

// The child's report once it has ended; "fork failed" when it never started.
std::string FinishAsNobody(NobodyChild child);

// Both at once: the report of `check` run as nobody.
std::string ReportAsNobody(const std::function<std::string()>& check);

// True when `check` run as nobody answered true.
bool RunAsNobody(const std::function<bool()>& check);

// Runs `check` in a forked child with a private mount namespace, so mounts it makes end with it.
// kPassed/kFailed as check answers; kUnavailable when no mount namespace could be made.
enum class NamespaceRun { kPassed, kFailed, kUnavailable };
NamespaceRun RunInMountNamespace(const std::function<bool()>& check);

// Bind-mounts `from` over `onto` (inside RunInMountNamespace); true when done.
bool BindMount(const std::string& from, const std::string& onto);

// Opens /dev/null until no descriptor is left, then closes all but `free` of them again: the
// descriptors still taken, for the caller to close.
std::vector<int> TakeDescriptorsLeaving(int free);

// The report of `check` run in a forked child whose limit of open files, soft and hard, is
// `limit`, with all but `free` of the descriptors left under it taken first when `free` is not
// negative. A child that ends without reporting gives "ended by signal N" or "exit N".
std::string ReportUnderOpenFileLimit(int limit, int free, const std::function<std::string()>& check);

}  // namespace sarnovel::platform::testing
