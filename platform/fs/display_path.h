// Finding the files a path in display form stands for.
//
// Channels that carry strict UTF-8 send a name that is not UTF-8 in its display form, U+FFFD for
// each foreign byte (Utf8DisplayForm). Such a path names no file by itself: each of its names that
// holds U+FFFD may stand for any entry of its folder whose display form it is (a name holding the
// character U+FFFD itself among them), so the folders are listed and the candidates tried in turn.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace sarnovel::platform {

// Where more than one folder of a path holds U+FFFD, the look-alike folders of each such level
// multiply: at most this many are entered in all, so a deep chain of them costs a bounded number of
// listings. A path with one such folder tries every look-alike of it, and the last name's
// look-alikes are all visited, neither counted.
inline constexpr std::size_t kDisplayPathTries = 64;

// True when `name` (bytes as the file system holds them) reads as `display` in display form.
bool MatchesDisplayName(std::string_view name, std::string_view display);

// One file a display path may stand for: the folder that holds it, open, and the file's name and
// whole path as the file system holds them.
struct DisplayPathMatch {
  int parent_fd = -1;
  std::string_view name;
  std::string_view path;
};

enum class DisplayPathSearch {
  kTaken,     // a visit took a candidate
  kNotFound,  // every candidate was visited and none taken
  kCutOff,    // none taken, and the bound above left look-alike folders untried
};

// Walks the absolute display path `path` from "/" without following a link at any name
// (OpenBeneath): a name without U+FFFD is taken as it is, one with it stands for the entries of its
// folder whose display form it is (in listing order), each such folder tried in turn. `visit` gets
// each candidate of the last name, the folder holding it open, and decides by what it finds there:
// true takes it and ends the walk. A path with an empty, "." or ".." name gives kNotFound.
DisplayPathSearch ForEachDisplayPathMatch(std::string_view path,
                                          const std::function<bool(const DisplayPathMatch&)>& visit);

}  // namespace sarnovel::platform
