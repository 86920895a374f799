// The settings engine on one large file, as the program meets its config.ini at a start: 40
// look-ups of names in [Online] (most missing, so each walks the section), two writes that
// change a value, two that set what is there, and the 40 look-ups again. Prints the time of
// each step and the peak resident memory added, also as a multiple of the file's size.
//   bench_foundation_settings_file FILE
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sys/private_profile.h"
#include "platform/text/utf.h"

namespace {

namespace pw = sarnovel::platform;
using Clock = std::chrono::steady_clock;

long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  }
  return -1;
}

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void Lookups(const std::u16string& file) {
  char16_t buffer[520];
  for (int i = 0; i < 40; ++i) {
    const std::u16string key = pw::Utf8ToUtf16Lossless("setting" + std::to_string(i));
    pw::GetPrivateProfileStringW(u"Online", key.c_str(), u"", buffer, 520, file.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_foundation_settings_file FILE\n");
    return 2;
  }
  struct stat st;
  if (::stat(argv[1], &st) != 0) return 2;
  const std::u16string file = pw::Utf8ToUtf16Lossless(argv[1]);
  const long base_kib = StatusKib("VmRSS:");
  const Clock::time_point start = Clock::now();
  Lookups(file);
  const double first = Ms(start);
  Clock::time_point t = Clock::now();
  pw::WritePrivateProfileStringW(u"Online", u"session_open", u"1", file.c_str());
  pw::WritePrivateProfileStringW(u"Online", u"ever_launched", u"1", file.c_str());
  const double changed = Ms(t);
  t = Clock::now();
  pw::WritePrivateProfileStringW(u"Online", u"session_open", u"1", file.c_str());
  pw::WritePrivateProfileStringW(u"Online", u"ever_launched", u"1", file.c_str());
  const double same = Ms(t);
  t = Clock::now();
  Lookups(file);
  const double again = Ms(t);
  const double total = Ms(start);
  const double added_mib = static_cast<double>(StatusKib("VmHWM:") - base_kib) / 1024;
  std::printf(
      "%.1f MiB file: 40 look-ups %.0f ms, 2 changing writes %.0f ms, 2 unchanged writes %.0f ms, 40 look-ups "
      "again %.0f ms; total %.0f ms; peak memory added %.1f MiB (%.2fx the file)\n",
      static_cast<double>(st.st_size) / 1048576, first, changed, same, again, total, added_mib,
      added_mib * 1048576 / static_cast<double>(st.st_size));
  return 0;
}
