#include "virus_worker/test/test_database.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace sarnovel::virus::testing {

std::string NdbLine(const std::string& name, const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = name + ":0:*:";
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

void WriteTestDatabase(const std::filesystem::path& root, const std::vector<std::string>& extra_lines) {
  std::filesystem::create_directories(root / "database");
  std::filesystem::create_directories(root / "certs");
  std::string db = NdbLine(kThreatName, kThreatMarker) + "\n";
  for (const auto& line : extra_lines) db += line + "\n";
  WriteFile(root / "database" / kDatabaseFile, db);
  WriteFile(root / "certs" / "clamav.crt", "test certificate\n");
}

}  // namespace sarnovel::virus::testing
