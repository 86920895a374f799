// Test fixtures: a ClamAV database folder written by the test, with its certificate folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sarnovel::virus::testing {

// Text every generated "infected" file carries, and the signature that finds it.
inline constexpr char kThreatMarker[] = "SARNOVEL-TEST-THREAT-MARKER-7f3a";
inline constexpr char kThreatName[] = "Sarnovel.Test.Threat";
// ClamAV adds this to names from databases it does not ship itself.
inline constexpr char kThreatNameReported[] = "Sarnovel.Test.Threat.UNOFFICIAL";
inline constexpr char kDatabaseFile[] = "sarnovel-test.ndb";

// Writes <root>/database/<kDatabaseFile> holding the marker signature and `extra_lines`
// (further .ndb lines), and <root>/certs/clamav.crt.
void WriteTestDatabase(const std::filesystem::path& root, const std::vector<std::string>& extra_lines = {});

// A ClamAV container as Debian's sigtool builds it (`sigtool --build --unsigned`), holding
// `ndb_lines` and carrying `version` in its header, written to `target` (any name: main.cvd,
// daily.cld ...). libclamav loads it only under an unsigned name; as ".cvd" or ".cld" it fails
// verification, since only ClamAV's own key signs those. Throws when sigtool fails.
void BuildUnsignedContainer(const std::filesystem::path& target, unsigned version,
                            const std::vector<std::string>& ndb_lines);

// .ndb line "Name:0:*:<hex of bytes>".
std::string NdbLine(const std::string& name, const std::string& bytes);

void WriteFile(const std::filesystem::path& path, const std::string& content);

// Everything readable from `fd` until end of file (the descriptor stays open).
std::string ReadToEnd(int fd);

}  // namespace sarnovel::virus::testing
