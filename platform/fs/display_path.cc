#include "platform/fs/display_path.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/text/utf.h"

namespace sarnovel::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool HoldsReplacement(std::string_view name) { return name.find(kReplacement) != std::string_view::npos; }

class DisplayPathWalk {
 public:
  DisplayPathWalk(std::vector<std::string_view> names, const std::function<bool(const DisplayPathMatch&)>& visit)
      : names_(std::move(names)), visit_(visit) {
    std::size_t levels = 0;
    for (std::size_t i = 0; i + 1 < names_.size(); ++i) levels += HoldsReplacement(names_[i]) ? 1 : 0;
    bounded_ = levels > 1;
  }

  bool cut_off() const { return cut_off_; }

  // `dir` is the folder names_[0, at) lead to, just opened; real_ holds its path.
  bool From(int dir, std::size_t at) {
    // The plain names before the last are opened in one call.
    std::size_t plain = at;
    while (plain + 1 < names_.size() && !HoldsReplacement(names_[plain])) ++plain;
    if (plain > at) {
      std::string relative;
      for (std::size_t i = at; i < plain; ++i) (relative += names_[i]) += '/';
      relative.pop_back();
      return Enter(dir, relative, plain);
    }
    const std::string_view name = names_[at];
    const bool last = at + 1 == names_.size();
    if (!HoldsReplacement(name)) return Visit(dir, name);  // the last name, taken as it is
    NameListing listing;
    if (ListNames(dir, &listing) != 0) return false;
    for (const NameListing::Item& item : listing.items) {
      const std::string_view entry(listing.names.data() + item.name_at, item.name_size);
      // A link is never followed, so only what may be a folder leads on; a listed kFile may be
      // one whose kind the listing did not give.
      const bool fits =
          last ? item.kind == EntryKind::kFile : item.kind == EntryKind::kDirectory || item.kind == EntryKind::kFile;
      if (!fits || !MatchesDisplayName(entry, name)) continue;
      // The last name's candidates cost a stat each in the visit: every one is seen, so look-alikes
      // listed first cannot hide the file.
      if (last) {
        if (Visit(dir, entry)) return true;
        continue;
      }
      if (bounded_) {
        if (tries_ == kDisplayPathTries) {
          cut_off_ = true;
          return false;
        }
        ++tries_;
      }
      if (Enter(dir, entry, at + 1)) return true;
      if (cut_off_) return false;
    }
    return false;
  }

 private:
  bool Enter(int dir, std::string_view relative, std::size_t at) {
    int err = 0;
    const UniqueFd next = OpenBeneath(dir, relative, O_RDONLY | O_DIRECTORY, &err);
    if (!next.valid()) return false;
    const std::size_t kept = real_.size();
    (real_ += '/') += relative;
    const bool taken = From(next.get(), at);
    real_.resize(kept);
    return taken;
  }

  bool Visit(int dir, std::string_view name) {
    const std::size_t kept = real_.size();
    (real_ += '/') += name;
    const bool taken = visit_({dir, name, real_});
    real_.resize(kept);
    return taken;
  }

  std::vector<std::string_view> names_;
  const std::function<bool(const DisplayPathMatch&)>& visit_;
  std::string real_;
  bool bounded_ = false;  // several folders hold U+FFFD: their look-alikes multiply
  std::size_t tries_ = 0;
  bool cut_off_ = false;
};

}  // namespace

bool MatchesDisplayName(std::string_view name, std::string_view display) {
  if (name == display) return true;
  // A foreign byte grows to U+FFFD's three: a longer name cannot match.
  if (name.size() > display.size() || IsValidUtf8(name)) return false;
  return Utf8DisplayForm(name) == display;
}

DisplayPathSearch ForEachDisplayPathMatch(std::string_view path,
                                          const std::function<bool(const DisplayPathMatch&)>& visit) {
  if (path.size() < 2 || path.front() != '/') return DisplayPathSearch::kNotFound;
  std::vector<std::string_view> names;
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return DisplayPathSearch::kNotFound;
    names.push_back(name);
    start = end + 1;
  }
  int err = 0;
  const UniqueFd root = OpenDirectory("/", FollowRule::kNoComponent, &err);
  if (!root.valid()) return DisplayPathSearch::kNotFound;
  DisplayPathWalk walk(std::move(names), visit);
  if (walk.From(root.get(), 0)) return DisplayPathSearch::kTaken;
  return walk.cut_off() ? DisplayPathSearch::kCutOff : DisplayPathSearch::kNotFound;
}

}  // namespace sarnovel::platform
