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

// At most this many entries of one folder are taken for one name, and this many candidates tried
// in one walk in all: a folder of many look-alike names, or a deep chain of them, costs a few
// tries, never one per entry.
inline constexpr std::size_t kDisplayNameCandidates = 4;
inline constexpr std::size_t kDisplayPathTries = 16;

// True when `name` (bytes as the file system holds them) reads as `display` in display form.
bool MatchesDisplayName(std::string_view name, std::string_view display);

// One file a display path may stand for: the folder that holds it, open, and the file's name and
// whole path as the file system holds them.
struct DisplayPathMatch {
  int parent_fd = -1;
  std::string_view name;
  std::string_view path;
};

// Walks the absolute display path `path` from "/" without following a link at any name
// (OpenBeneath): a name without U+FFFD is taken as it is, one with it stands for the entries of its
// folder whose display form it is (in listing order, within the limits above), each such folder
// tried in turn. `visit` gets each candidate of the last name, the folder holding it open, and
// decides by what it finds there: true takes it and ends the walk. A path with an empty, "." or
// ".." name gives nothing. True when a visit took a candidate.
bool ForEachDisplayPathMatch(std::string_view path, const std::function<bool(const DisplayPathMatch&)>& visit);

}  // namespace sarnovel::platform
