// snhttp get|post URL [-o FILE] [--data TEXT] [--type CONTENT-TYPE] [--cacert FILE]
//        [--connect-timeout SECONDS] [--stall-timeout SECONDS]
// Runs one request through the program's blocking HTTP client and prints the libcurl code,
// the status line and the parsed headers; the body goes to FILE, or to standard output.
// TLS is verified against --cacert, else config.ini's CaFile, else the system bundle.
// A connection not made within the connect limit, or a transfer that receives nothing for the
// stall limit, fails with curl code 28 (both 60 s unless given).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/online/http_client.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/standard_descriptors.h"
#include "tools/common/printable.h"

namespace {

using sarnovel::tools::Printable;

constexpr long kDefaultLimitSeconds = 60;

int Usage() {
  std::fprintf(stderr,
               "usage: snhttp get|post URL [-o FILE] [--data TEXT] [--type CONTENT-TYPE] [--cacert FILE]\n"
               "                [--connect-timeout SECONDS] [--stall-timeout SECONDS]\n");
  return 2;
}

// A whole positive number of seconds.
bool ParseSeconds(const char* text, long& seconds) {
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, seconds);
  return ec == std::errc() && at == end && seconds > 0 && seconds <= 86400;
}

}  // namespace

int main(int argc, char** argv) {
  if (!sarnovel::platform::OpenClosedStandardDescriptors()) return 1;
  sarnovel::platform::RaiseOpenFileLimit();
  if (argc < 3) return Usage();
  const std::string verb = argv[1];
  const std::string url = argv[2];
  if (verb != "get" && verb != "post") return Usage();
  std::string out_file, data, type = "application/octet-stream", ca_file;
  bool have_ca = false;
  long connect_seconds = kDefaultLimitSeconds, stall_seconds = kDefaultLimitSeconds;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    if (a == "-o") {
      out_file = argv[++i];
    } else if (a == "--data") {
      data = argv[++i];
    } else if (a == "--type") {
      type = argv[++i];
    } else if (a == "--cacert") {
      ca_file = argv[++i];
      have_ca = true;
    } else if (a == "--connect-timeout") {
      if (!ParseSeconds(argv[++i], connect_seconds)) return Usage();
    } else if (a == "--stall-timeout") {
      if (!ParseSeconds(argv[++i], stall_seconds)) return Usage();
    } else {
      return Usage();
    }
  }
  if (have_ca) async_http_client::SetProcessCaFile(ca_file);

  std::ofstream file;
  if (!out_file.empty()) {
    file.open(out_file, std::ios::binary | std::ios::trunc);
    if (!file) {
      std::fprintf(stderr, "cannot write %s\n", Printable(out_file).c_str());
      return 1;
    }
  }
  async_http_client::ReceiverCallback receiver = [&](const char* bytes, size_t n) {
    if (file.is_open()) return static_cast<bool>(file.write(bytes, static_cast<std::streamsize>(n)));
    return std::fwrite(bytes, 1, n, stdout) == n;
  };
  async_http_client::Result result;
  try {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(int64_t{connect_seconds} * 1000);
    client.SetLowSpeedLimit(1);
    client.SetLowSpeedTime(stall_seconds);
    result = verb == "get" ? client.Get(receiver) : client.Post(data, type, receiver);
  } catch (const async_http_client::LibcurlRuntimeError& e) {
    std::fprintf(stderr, "refused option: code %d %s\n", e.GetCode(), Printable(e.what()).c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", Printable(e.what()).c_str());
    return 2;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "curl code: %d (%s)\n", result.code, curl_easy_strerror(static_cast<CURLcode>(result.code)));
  std::fprintf(stderr, "status: %d\n", result.response.status);
  if (result.response.status >= 0) {
    // The server's words.
    std::fprintf(stderr, "version: %s\n", Printable(result.response.version).c_str());
    for (const auto& [name, value] : result.response.headers) {
      std::fprintf(stderr, "header: %s: %s\n", Printable(name).c_str(), Printable(value).c_str());
    }
    if (!result.response.location.empty())
      std::fprintf(stderr, "location: %s\n", Printable(result.response.location).c_str());
  }
  if (file.is_open() && !file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", Printable(out_file).c_str());
    return 1;
  }
  return result.code == 0 ? 0 : 1;
}
