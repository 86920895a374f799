/*
 * Turns an icon name and a size into a file, and a file into pixels, with a cache behind each
 * step. A lookup rebuilds the shared index when the environment's data folders have changed,
 * expands the theme into a chain with its ancestors, and tries the names theme by theme before
 * falling back to the pixmaps folders. The index and the decoded icons have separate mutexes, so a
 * lookup and a decode do not wait for each other.
 */
#include "app/report/icon_theme.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

#include "app/foundation/base/environment.h"
#include "app/report/pixbuf_pixels.h"
#include "platform/os/mutex.h"

namespace sarnovel {
namespace {

enum class DirType { kFixed, kScalable, kThreshold };

struct ThemeDir {
  std::string subdir;
  int size = 0;
  int min_size = 0;
  int max_size = 0;
  int threshold = 2;
  int scale = 1;
  DirType type = DirType::kThreshold;
};

struct Theme {
  // In index.theme order, which settles ties in LookupInTheme.
  std::vector<ThemeDir> dirs;
  std::vector<std::string> inherits;
};

// Parsed themes and resolved names, valid for one set of base folders.
struct ThemeIndex {
  std::string env_signature;
  std::vector<std::string> icon_bases;    // .../icons
  std::vector<std::string> pixmap_bases;  // .../pixmaps
  // nullopt records a theme without a loadable index.theme, so it is not searched for again.
  std::map<std::string, std::optional<Theme>> themes;
  std::map<std::tuple<std::string, std::string, int>, std::string> found;  // (theme, name, size) -> file
};

constexpr size_t kMaxFoundEntries = 4096;
// Order of preference within one folder: a .png wins over an .svg of the same name.
constexpr const char* kExtensions[] = {".png", ".svg", ".xpm"};

// Held for a whole lookup, file probes and theme parsing included, since the helpers below hand
// out pointers into the index.
platform::Mutex g_mu;
// Never destroyed: workers may look icons up while the process exits.
ThemeIndex* g_index PT_GUARDED_BY(g_mu) = new ThemeIndex();

// Decoded icon files by (file, size), with the file version they were decoded from.
struct DecodedIcon {
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  int64_t bytes = 0;
  // Tells a replaced file from the old one even when size and time are the same.
  uint64_t inode = 0;
  std::shared_ptr<const RawIconPixels> pixels;
  bool SameFile(const DecodedIcon& o) const {
    return mtime_sec == o.mtime_sec && mtime_nsec == o.mtime_nsec && bytes == o.bytes && inode == o.inode;
  }
};
constexpr size_t kMaxDecodedIcons = 256;
platform::Mutex g_decoded_mu;
// Never destroyed, as above.
auto* g_decoded PT_GUARDED_BY(g_decoded_mu) = new std::map<std::pair<std::string, int>, DecodedIcon>();

std::string Env(const Environment& env, const char* name) { return env.Variable(name).value_or(""); }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ResetIfEnvChanged(const Environment& env, ThemeIndex& index) {
  std::string home = Env(env, "XDG_DATA_HOME");
  std::string dirs = Env(env, "XDG_DATA_DIRS");
  std::string signature = home + '\n' + dirs + '\n' + Env(env, "HOME");
  // A signature holds at least two line breaks, so it never equals the empty one of a fresh index
  // and the first call always builds.
  if (signature == index.env_signature && !index.icon_bases.empty()) return;
  index = ThemeIndex();
  index.env_signature = signature;
  if (home.empty() || home[0] != '/') {
    std::string user_home = Env(env, "HOME");
    if (!user_home.empty()) home = user_home + "/.local/share";
  }
  if (!home.empty() && home[0] == '/') index.icon_bases.push_back(home + "/icons");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  size_t start = 0;
  // For "/a:/b" the entries span 0 to 2 and 3 to 5, then start is 6 and the loop ends. A trailing
  // colon gives one last empty entry, which is skipped.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string entry = dirs.substr(start, end - start);
    // Relative entries are ignored: an XDG data folder must be absolute.
    if (!entry.empty() && entry[0] == '/') {
      index.icon_bases.push_back(entry + "/icons");
      index.pixmap_bases.push_back(entry + "/pixmaps");
    }
    start = end + 1;
  }
}

// The first base folder whose index.theme loads defines the theme; one that fails to load falls
// through to the next base. Icons are still looked for under every base.
std::optional<Theme> ParseTheme(const ThemeIndex& index, const std::string& name) {
  for (const std::string& base : index.icon_bases) {
    std::string file = base + "/" + name + "/index.theme";
    if (!IsRegularFile(file)) continue;
    GKeyFile* keys = g_key_file_new();
    g_key_file_set_list_separator(keys, ',');  // index.theme lists are comma-separated
    Theme theme;
    bool ok = g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr);
    if (ok) {
      gsize count = 0;
      gchar** dirs = g_key_file_get_string_list(keys, "Icon Theme", "Directories", &count, nullptr);
      for (gsize i = 0; dirs && i < count; ++i) {
        ThemeDir dir;
        dir.subdir = dirs[i];
        const char* group = dirs[i];
        // A failed read also returns 0, so only the error tells a missing Size from a real 0.
        GError* error = nullptr;
        dir.size = g_key_file_get_integer(keys, group, "Size", &error);
        if (error) {  // a directory without a size is no icon directory
          g_error_free(error);
          continue;
        }
        auto get_int = [&](const char* key, int fallback) {
          GError* e = nullptr;
          int v = g_key_file_get_integer(keys, group, key, &e);
          if (e) {
            g_error_free(e);
            return fallback;
          }
          return v;
        };
        dir.scale = get_int("Scale", 1);
        dir.min_size = get_int("MinSize", dir.size);
        dir.max_size = get_int("MaxSize", dir.size);
        dir.threshold = get_int("Threshold", 2);
        gchar* type = g_key_file_get_string(keys, group, "Type", nullptr);
        if (type && g_str_equal(type, "Fixed")) dir.type = DirType::kFixed;
        if (type && g_str_equal(type, "Scalable")) dir.type = DirType::kScalable;
        g_free(type);
        // Directories for other scales are left out, as lookups here carry no scale.
        if (dir.scale == 1) theme.dirs.push_back(std::move(dir));
      }
      g_strfreev(dirs);
      gchar** parents = g_key_file_get_string_list(keys, "Icon Theme", "Inherits", &count, nullptr);
      for (gsize i = 0; parents && i < count; ++i) theme.inherits.emplace_back(parents[i]);
      g_strfreev(parents);
    }
    g_key_file_free(keys);
    if (ok) return theme;
  }
  return std::nullopt;
}

const Theme* GetTheme(ThemeIndex& index, const std::string& name) {
  auto it = index.themes.find(name);
  // Map nodes stay put on insert, so the returned pointer is good until ResetIfEnvChanged replaces
  // the index.
  if (it == index.themes.end()) it = index.themes.emplace(name, ParseTheme(index, name)).first;
  return it->second ? &*it->second : nullptr;
}

bool MatchesSize(const ThemeDir& dir, int size) {
  switch (dir.type) {
    case DirType::kFixed:
      return dir.size == size;
    case DirType::kScalable:
      return dir.min_size <= size && size <= dir.max_size;
    case DirType::kThreshold:
      // Size 48 with threshold 2 takes 46 to 50.
      return dir.size - dir.threshold <= size && size <= dir.size + dir.threshold;
  }
  return false;
}

int SizeDistance(const ThemeDir& dir, int size) {
  switch (dir.type) {
    case DirType::kFixed:
      return std::abs(dir.size - size);
    case DirType::kScalable:
      // A range of 16 to 256 is 44 away from 300 and 0 away from 48.
      if (size < dir.min_size) return dir.min_size - size;
      if (size > dir.max_size) return size - dir.max_size;
      return 0;
    case DirType::kThreshold:
      if (size < dir.size - dir.threshold) return dir.min_size - size;
      if (size > dir.size + dir.threshold) return size - dir.max_size;
      return 0;
  }
  return 0;
}

std::string LookupInTheme(const ThemeIndex& index, const std::string& theme_name, const Theme& theme,
                          const std::string& name, int size) {
  // First pass: the first listed directory that serves the size and has the file wins, in
  // whichever base folder it lies.
  for (const ThemeDir& dir : theme.dirs) {
    if (!MatchesSize(dir, size)) continue;
    for (const std::string& base : index.icon_bases) {
      for (const char* ext : kExtensions) {
        std::string file = base + "/" + theme_name + "/" + dir.subdir + "/" + name + ext;
        if (IsRegularFile(file)) return file;
      }
    }
  }
  std::string closest;
  int best = 0;
  // Second pass: no fitting directory has the file, so the nearest one holding it is taken. On
  // equal distance the earlier one stays, and directories that cannot improve are skipped without
  // touching the disk.
  for (const ThemeDir& dir : theme.dirs) {
    int distance = SizeDistance(dir, size);
    if (!closest.empty() && distance >= best) continue;
    for (const std::string& base : index.icon_bases) {
      bool hit = false;
      for (const char* ext : kExtensions) {
        std::string file = base + "/" + theme_name + "/" + dir.subdir + "/" + name + ext;
        if (IsRegularFile(file)) {
          closest = file;
          best = distance;
          hit = true;
          break;
        }
      }
      if (hit) break;
    }
  }
  return closest;
}

// The theme, its parents depth first, and hicolor last; each once.
std::vector<std::string> ThemeChain(ThemeIndex& index, std::string_view first) {
  std::vector<std::string> chain;
  std::vector<std::string> stack{std::string(first)};
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    if (name == "hicolor") continue;
    bool seen = false;
    // Also ends the walk when themes inherit each other.
    for (const std::string& c : chain) seen = seen || c == name;
    if (seen) continue;
    const Theme* theme = GetTheme(index, name);
    if (!theme) continue;
    chain.push_back(name);
    // Pushed in reverse so that the first parent is popped first: for parents A, B the stack gets
    // B then A, and A's own parents come before B.
    for (auto it = theme->inherits.rbegin(); it != theme->inherits.rend(); ++it) stack.push_back(*it);
  }
  chain.push_back("hicolor");
  return chain;
}

bool IsSymbolic(const std::string& name) {
  static constexpr std::string_view kSuffix = "-symbolic";
  return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// A name becomes one path part; a slash would reach into another folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string FindThemeIconFile(const Environment& env, std::string_view theme_name,
                              const std::vector<std::string>& names, int size) {
  platform::MutexLock lock(g_mu);
  ThemeIndex& index = *g_index;
  ResetIfEnvChanged(env, index);
  // Theme comes before name: a later name found in this theme beats the first name found only in a
  // parent.
  for (const std::string& theme : ThemeChain(index, theme_name)) {
    const Theme* parsed = GetTheme(index, theme);
    if (!parsed) continue;
    for (const std::string& name : names) {
      if (IsSymbolic(name) || !IsPlainName(name)) continue;
      auto key = std::make_tuple(theme, name, size);
      auto hit = index.found.find(key);
      // An empty string is cached for a miss, so absent names are not probed again on each lookup.
      if (hit == index.found.end()) {
        if (index.found.size() >= kMaxFoundEntries) index.found.clear();
        hit = index.found.emplace(key, LookupInTheme(index, theme, *parsed, name, size)).first;
      }
      if (!hit->second.empty()) return hit->second;
    }
  }
  // Pixmaps folders have no sizes: the first file found is taken, whatever size was asked for, and
  // is not cached.
  for (const std::string& name : names) {
    if (IsSymbolic(name) || !IsPlainName(name)) continue;
    for (const std::string& base : index.pixmap_bases) {
      for (const char* ext : kExtensions) {
        std::string file = base + "/" + name + ext;
        if (IsRegularFile(file)) return file;
      }
    }
  }
  return {};
}

std::shared_ptr<const RawIconPixels> DecodeIconFile(const std::string& file, int size) {
  if (file.empty() || size <= 0) return nullptr;
  // Many files share a type icon: its pixels are decoded once per file version and shared.
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return nullptr;
  // Read before decoding: if the file changes meanwhile, the entry keeps the older version, and
  // the next call finds a mismatch and decodes again.
  const DecodedIcon version{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size, st.st_ino, nullptr};
  const auto key = std::make_pair(file, size);
  {
    platform::MutexLock lock(g_decoded_mu);
    auto hit = g_decoded->find(key);
    if (hit != g_decoded->end() && hit->second.SameFile(version)) return hit->second.pixels;
  }
  // Decoding runs outside the lock so that a slow file does not hold up others; two threads may
  // decode the same file, and the later one overwrites the entry. Failures are not cached.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, nullptr);
  if (!pixbuf) return nullptr;
  std::shared_ptr<const RawIconPixels> pixels = PixelsFromPixbuf(pixbuf);
  g_object_unref(pixbuf);
  if (pixels) {
    platform::MutexLock lock(g_decoded_mu);
    // Callers that hold pixels keep them through their shared pointers.
    if (g_decoded->size() >= kMaxDecodedIcons) g_decoded->clear();
    DecodedIcon& entry = (*g_decoded)[key];
    entry = version;
    entry.pixels = pixels;
  }
  return pixels;
}

}  // namespace sarnovel
