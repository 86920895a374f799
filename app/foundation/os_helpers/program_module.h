// Modules and programs of the program folder, loaded or started only when nobody but root or
// this user could have put them there (platform/sys/trusted_file.h): the file and every folder
// from its own up to the program folder. One that fails the check is treated as missing, after
// a diagnostic line (event "module.untrusted", and standard error) that names the file, its
// owner and its mode. What was judged is what is used: the module is mapped, the program
// started, from the descriptor the check opened.
#pragma once

#include <string>

#include "platform/fs/unique_fd.h"

namespace sarnovel {

// Opens `path` in the check up to `program_folder` (empty: the running program's folder) and
// returns its descriptor; otherwise logs why and returns an invalid one.
platform::UniqueFd OpenTrustedProgramFile(const std::string& path, const std::string& program_folder = {});

// dlopen(RTLD_NOW | RTLD_LOCAL) of the file that passed the check, mapped from its descriptor;
// null when it did not pass or could not be loaded (dlerror says why).
void* OpenProgramModule(const std::string& path, const std::string& program_folder = {});

// The same for a descriptor already judged. A loaded module keeps it open for the life of the
// process: the loader knows the module by the name /proc/self/fd/N and hands the loaded one out
// again for that name, so N must never name another file.
void* OpenModuleFromDescriptor(platform::UniqueFd fd);

}  // namespace sarnovel
