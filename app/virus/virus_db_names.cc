/*
 * Builds and checks the short texts the store relies on: unique suffixes, generation names, the
 * pointer's content and the manifest. One template checks names for both character widths, and the
 * pointer parser ends in that same check, so it cannot return a name the check refuses. Manifest
 * formatting and parsing undo each other as long as values hold no LF and no blanks or CR at their
 * ends. The only shared state is an atomic counter.
 */
#include "app/virus/virus_db_names.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace sarnovel::virus {
namespace {

// Two suffixes made by one thread within the same 100 ns step differ only in this number. It
// restarts at 0 with the process, so the time and pid parts tell runs apart.
std::atomic<uint64_t> g_suffix_counter{0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || IsBlank(text.back()))) {
    text.remove_suffix(1);
  }
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

template <typename Char>
bool IsGenerationNameImpl(std::basic_string_view<Char> name) {
  // The prefix has 11 characters, so this keeps name[i] in range below and also refuses a bare
  // "generation-"; "generation-1", with 12, goes on.
  if (name.size() <= 11) return false;
  for (size_t i = 0; i < kGenerationPrefix.size(); ++i) {
    if (name[i] != static_cast<Char>(kGenerationPrefix[i])) return false;
  }
  for (Char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string MakeUniqueSuffix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // FILETIME counts 100 ns steps from 1601, hence the seconds between 1601 and 1970 added first.
  // 250 ns after the Unix epoch gives 116444736000000002.
  const uint64_t filetime =
      (static_cast<uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(now.tv_nsec) / 100;
  const uint64_t counter = g_suffix_counter.fetch_add(1);
  return std::to_string(filetime) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "-" + std::to_string(counter);
}

bool IsVirusDbGenerationName(std::u16string_view name) { return IsGenerationNameImpl(name); }
bool IsVirusDbGenerationName(std::string_view name) { return IsGenerationNameImpl(name); }

std::optional<std::string> ParseGenerationPointer(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n' || IsBlank(bytes.back()))) {
    bytes.remove_suffix(1);
  }
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  // Only spaces were dropped from the front, so a leading TAB is still here and refuses the text,
  // whereas a manifest line may begin with one.
  if (bytes.empty() || bytes.find_first_of("\r\n\t/\\") != std::string_view::npos) return std::nullopt;
  if (!IsVirusDbGenerationName(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string FormatVirusDbManifest(const VirusDbManifest& manifest) {
  return "file_md5=" + manifest.file_md5 + "\ntag=" + manifest.tag + "\nfile_name=" + manifest.file_name + "\n";
}

VirusDbManifest ParseVirusDbManifest(std::string_view text) {
  VirusDbManifest out;
  struct Key {
    std::string_view prefix;
    std::string VirusDbManifest::*field;
  };
  static constexpr Key kKeys[] = {{"file_md5=", &VirusDbManifest::file_md5},
                                  {"tag=", &VirusDbManifest::tag},
                                  {"file_name=", &VirusDbManifest::file_name}};
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = TrimLine(text.substr(0, end));
    // Without a last LF the rest was taken as a line, so the text must become empty here: npos + 1
    // wraps to 0 and would read the same line forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    for (const Key& key : kKeys) {
      // A line shorter than the key just compares unequal. The value is all that follows the key,
      // so "file_name=a=b" gives "a=b" and "tag= x" keeps its blank.
      if (line.substr(0, key.prefix.size()) == key.prefix) {
        out.*key.field = std::string(line.substr(key.prefix.size()));
        break;
      }
    }
  }
  return out;
}

}  // namespace sarnovel::virus
