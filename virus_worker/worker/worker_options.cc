#include "virus_worker/worker/worker_options.h"

#include <unistd.h>

#include "platform/text/utf.h"

namespace sarnovel::virus {

std::u16string GetModuleDirectory() {
  std::string buffer(512, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size() - 1) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.find_last_of('/');
  if (slash == std::string::npos) return {};
  return platform::Utf8ToUtf16Lossless(buffer.substr(0, slash == 0 ? 1 : slash));
}

std::u16string JoinPath(const std::u16string& base, const std::u16string& name) {
  if (base.empty()) return name;
  if (base.back() == u'/' || base.back() == u'\\') return base + name;
  return base + u"/" + name;
}

bool ParseWorkerOptions(const std::vector<std::u16string>& args, const std::u16string& exe_folder,
                        WorkerOptions& options, std::string& error) {
  error.clear();
  options.database_folder = JoinPath(exe_folder, u"database");
  options.certs_folder = JoinPath(exe_folder, u"certs");
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const bool database = args[i] == u"--database";
    if (!database && args[i] != u"--certs") {
      error = "unknown worker option";
      return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = database ? "--database requires a path" : "--certs requires a path";
      return false;
    }
    (database ? options.database_folder : options.certs_folder) = args[i + 1];
  }
  return true;
}

}  // namespace sarnovel::virus
