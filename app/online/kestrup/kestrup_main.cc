// Stand-in for the maker's updater "Kestrup": it reads each argument as one option (the name
// up to the first '=', the rest its value), writes them to the file named by KESTRUP_RECORD
// and then plays the steps of KESTRUP_SCRIPT against the launcher's channel, writing each
// answer to the same file. Without a script it answers 2 ("no update") and changes nothing.
//
// Steps, separated by ',': "1" .. "4" or "<w>:<l>" send message 2024 with that wParam (and
// lParam); "short" sends a record of the wrong size; "exit" ends at once, without answer;
// "wait:<path>" waits (at most 20 s) until the file exists. The file ends with "end".
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/online/updater_channel.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "platform/os/unix_socket.h"

namespace {

using sarnovel::kUpdaterMessage;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

int Connect(const std::string& path) {
  sockaddr_un addr{};
  if (!sarnovel::platform::MakeUnixAddress(path, &addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The answer, or "none" when the launcher closed the connection or took too long.
std::string Exchange(int fd, const unsigned char* bytes, size_t size) {
  if (fd < 0 || ::send(fd, bytes, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return "none";
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 20000) <= 0) return "none";
  unsigned char answer[sarnovel::kUpdaterAnswerSize + 1];
  const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
  const auto value = sarnovel::DecodeUpdaterAnswer(answer, n > 0 ? static_cast<size_t>(n) : 0);
  return value ? std::to_string(*value) : "none";
}

}  // namespace

int main(int argc, char** argv) {
  if (!sarnovel::platform::OpenClosedStandardDescriptors()) return 1;
  sarnovel::platform::RaiseOpenFileLimit();
  std::map<std::string, std::string> options;
  std::ofstream record;
  if (const char* file = std::getenv("KESTRUP_RECORD")) record.open(file, std::ios::app);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    options[name] = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
    record << "arg " << arg << "\n";
  }
  record.flush();

  const char* script = std::getenv("KESTRUP_SCRIPT");
  const std::string path = sarnovel::UpdaterSocketPath(options["/ppid"], options["/msghandle"], nullptr);
  const int fd = path.empty() ? -1 : Connect(path);
  for (const std::string& step : Split(script ? script : "2", ',')) {
    if (step == "exit") break;
    if (step.rfind("wait:", 0) == 0) {
      struct stat st {};
      for (int i = 0; i < 2000 && ::stat(step.c_str() + 5, &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::string answer;
    if (step == "short") {
      const unsigned char bytes[8] = {};
      answer = Exchange(fd, bytes, sizeof bytes);
    } else {
      const std::vector<std::string> parts = Split(step, ':');
      sarnovel::UpdaterRecord r{kUpdaterMessage, std::strtoull(parts[0].c_str(), nullptr, 10),
                                parts.size() > 1 ? std::strtoll(parts[1].c_str(), nullptr, 10) : 0};
      const auto bytes = sarnovel::EncodeUpdaterRecord(r);
      answer = Exchange(fd, bytes.data(), bytes.size());
    }
    record << "answer " << step << "=" << answer << "\n";
    record.flush();
  }
  if (fd >= 0) ::close(fd);
  record << "end\n";
  return 0;
}
