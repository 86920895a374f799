/*
 * Builds the worker's folder settings from defaults beside the executable, which option/value
 * pairs then overwrite.
 */
#include "virus_worker/worker/worker_options.h"

#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"
#include "platform/text/utf.h"

namespace sarnovel::virus {

std::u16string GetModuleDirectory() { return platform::Utf8ToUtf16Lossless(platform::ProgramFolder()); }

std::u16string JoinPath(const std::u16string& base, const std::u16string& name) {
  return platform::JoinPath(base, name);
}

bool ParseWorkerOptions(const std::vector<std::u16string>& args, const std::u16string& exe_folder,
                        WorkerOptions& options, std::string& error) {
  // Clearing and defaults come first, so an empty args succeeds with both folders set. After a
  // false return, options may hold defaults or earlier pairs.
  error.clear();
  options.database_folder = JoinPath(exe_folder, u"database");
  options.certs_folder = JoinPath(exe_folder, u"certs");
  // Steps over pairs, so args must start after the program name, and a value is never tested as an
  // option: {"--certs", "--database"} sets certs_folder to "--database".
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const bool database = args[i] == u"--database";
    if (!database && args[i] != u"--certs") {
      error = "unknown worker option";
      return false;
    }
    // The bound is tested first, so a trailing option never reads past the end.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = database ? "--database requires a path" : "--certs requires a path";
      return false;
    }
    (database ? options.database_folder : options.certs_folder) = args[i + 1];
  }
  return true;
}

}  // namespace sarnovel::virus
