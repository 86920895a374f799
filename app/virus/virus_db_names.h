// Names and small texts of the virus-database store: unique suffixes, generation names, the
// pointer file's text and the manifest's text. Pure functions apart from the suffix's clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarnovel::virus {

inline constexpr std::string_view kGenerationPrefix = "generation-";
inline constexpr std::string_view kPendingSuffix = ".pending";
inline constexpr std::string_view kTempInfix = ".tmp-";
// The database files a generation may hold, as freshclam keeps them: main (one of the first two
// is required), daily and bytecode, each signed ".cvd" or a ".cld" patched from one.
inline constexpr std::string_view kVirusDbFileNames[] = {"main.cvd",  "main.cld",     "daily.cvd",
                                                         "daily.cld", "bytecode.cvd", "bytecode.cld"};

// The identity of an installed generation (UTF-8 texts). It has an identity when file_md5 or
// tag is non-empty.
struct VirusDbManifest {
  std::string file_md5;
  std::string tag;
  std::string file_name;

  bool HasIdentity() const { return !file_md5.empty() || !tag.empty(); }
  bool operator==(const VirusDbManifest&) const = default;
};

// "<FILETIME of the real-time clock>-<pid>-<kernel thread id>-<process-wide counter>".
std::string MakeUniqueSuffix();

// Longer than 11 characters, begins with "generation-", only ASCII letters, digits and '-'.
bool IsVirusDbGenerationName(std::u16string_view name);
bool IsVirusDbGenerationName(std::string_view name);

// The name a pointer file's bytes hold: trailing CR, LF and blanks and leading blanks are
// dropped; nothing left, a CR, LF, TAB, '/' or '\' inside, or a name that is not accepted
// gives nothing.
std::optional<std::string> ParseGenerationPointer(std::string_view bytes);

// The three LF-ended lines "file_md5=", "tag=", "file_name=" (values unchanged).
std::string FormatVirusDbManifest(const VirusDbManifest& manifest);
// Reads the lines back: each trimmed of trailing CR, LF and blanks and of leading blanks; the
// first matching key of a line wins, a later line for a key replaces the earlier value.
VirusDbManifest ParseVirusDbManifest(std::string_view text);

}  // namespace sarnovel::virus
