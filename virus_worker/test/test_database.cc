/*
 * Prepares the ClamAV data that the tests load. A signature starts as a name and raw bytes,
 * becomes one .ndb text line, and reaches disk either in a plain database folder with a
 * certificate folder beside it, or packed by sigtool into a container. Both routes write their
 * input through WriteFile, and a failed fixture step throws, so a test does not carry on with half
 * a database.
 */
#include "virus_worker/test/test_database.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

// Debian's clamav package.
#ifndef SIGTOOL_PROGRAM
#define SIGTOOL_PROGRAM "/usr/bin/sigtool"
#endif

namespace sarnovel::virus::testing {

std::string NdbLine(const std::string& name, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = name + ":0:*:";
  // The unsigned type keeps the shifted value between 0 and 15 for bytes above 0x7F too. 'S' is
  // 0x53 and becomes "53".
  for (unsigned char c : bytes) {
    line.push_back(kHex[c >> 4]);
    line.push_back(kHex[c & 15]);
  }
  return line;
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof(buf))) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

void BuildUnsignedContainer(const std::filesystem::path& target, unsigned version,
                            const std::vector<std::string>& ndb_lines) {
  char pattern[] = "/tmp/sigtool-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  const std::filesystem::path work = pattern;
  std::string db;
  for (const auto& line : ndb_lines) db += line + "\n";
  WriteFile(work / "main.ndb", db);
  WriteFile(work / "COPYING", "test signatures\n");
  // sigtool asks for the builder's name on standard input.
  const std::string command = "cd '" + work.string() + "' && echo brevalo | " SIGTOOL_PROGRAM " --quiet --datadir='" +
                              work.string() +
                              "' --build=main.cud --unsigned --no-cdiff"
                              " --cvd-version=" +
                              std::to_string(version) + " >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  // Cleanup goes through the error_code overload, so a folder that cannot be removed neither
  // throws nor hides the sigtool failure reported below.
  std::error_code ignored;
  if (rc != 0 || !std::filesystem::exists(work / "main.cud")) {
    std::filesystem::remove_all(work, ignored);
    throw std::runtime_error("sigtool --build failed: " + command);
  }
  std::filesystem::copy_file(work / "main.cud", target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(work, ignored);
}

// With no extra lines the database holds exactly one signature, which is the count the end-to-end
// tests expect in the Ready frame.
void WriteTestDatabase(const std::filesystem::path& root, const std::vector<std::string>& extra_lines) {
  std::filesystem::create_directories(root / "database");
  std::filesystem::create_directories(root / "certs");
  std::string db = NdbLine(kThreatName, kThreatMarker) + "\n";
  for (const auto& line : extra_lines) db += line + "\n";
  WriteFile(root / "database" / kDatabaseFile, db);
  WriteFile(root / "certs" / "clamav.crt", "test certificate\n");
}

}  // namespace sarnovel::virus::testing
