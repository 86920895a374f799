/*
 * Answers from the user's config file first and from a fixed table second. The name must be in
 * that table before anything else happens, so an unknown name opens no file. Each config line
 * passes through one parser, which returns nullopt for a line to skip; the last accepted value
 * wins.
 */
#include "platform/sys/xdg_user_dirs.h"

#include <fstream>
#include <optional>

#include "platform/sys/user_folders.h"
#include "platform/text/path_text.h"

namespace sarnovel::platform {
namespace {

struct Default {
  std::string_view name;
  std::string_view folder;
};

constexpr Default kDefaults[] = {
    {"DESKTOP", "Desktop"},     {"DOWNLOAD", "Downloads"}, {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"},
    {"DOCUMENTS", "Documents"}, {"MUSIC", "Music"},        {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"},
};

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The folder a line assigns to `key`, or nullopt when the line is not a valid assignment.
std::optional<std::string> ParseLine(std::string_view line, std::string_view key, const std::string& home) {
  line = TrimLeft(line);
  if (!line.starts_with(key)) return std::nullopt;
  line = TrimLeft(line.substr(key.size()));
  // Matching the prefix is not enough: XDG_MUSIC_DIRS starts with XDG_MUSIC_DIR but leaves "S"
  // here and is rejected.
  if (!line.starts_with('=')) return std::nullopt;
  line = TrimLeft(line.substr(1));
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      value.push_back(line[++i]);
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value.push_back(line[i]);
    }
  }
  if (!closed) return std::nullopt;
  if (value == "$HOME" || value.starts_with("$HOME/")) {
    // Unlike nullopt, an empty string counts as an assignment: it replaces an earlier match, and
    // the caller returns it instead of the default.
    if (home.empty()) return std::string();
    // "$HOME" is 5 characters, so with home "/home/u" the value "$HOME/Music" keeps "/Music" and
    // becomes "/home/u/Music".
    return WithoutTrailingSlashes(home + value.substr(5));
  }
  if (value.starts_with('/')) return WithoutTrailingSlashes(value);
  return std::nullopt;
}

}  // namespace

std::string XdgUserDir(std::string_view name) {
  const Default* def = nullptr;
  for (const Default& d : kDefaults) {
    if (d.name == name) def = &d;
  }
  if (def == nullptr) return {};
  const std::string home = HomeFolder();
  std::optional<std::string> found;
  const std::string config = ConfigHome();
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    for (std::string line; std::getline(in, line);) {
      if (auto v = ParseLine(line, key, home)) found = std::move(v);
    }
  }
  if (found) return *found;
  if (home.empty()) return {};
  return home + "/" + std::string(def->folder);
}

}  // namespace sarnovel::platform
