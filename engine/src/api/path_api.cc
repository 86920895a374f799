// Exports of the path family: check arguments, call the path vocabulary, guard.
#include <vector>

#include "engine/src/core/export_guard.h"
#include "engine/src/core/text_out.h"
#include "engine/src/fs/full_path.h"
#include "engine/src/fs/path_text.h"
#include "engine/src/fs/scan_roots.h"
#include "platform/fs/file_attributes.h"
#include "platform/text/utf.h"

using namespace sarnovel::engine;

extern "C" {

// Gives C callers the path functions: making, combining and expanding paths, comparing them, and
// filtering a list of scan roots. Single texts leave through CopyTextOut, which gets the buffer,
// its capacity and the needed size; the root list is written out here because it holds several
// strings. Null inputs are turned away first, as SN_INVALID_ARGUMENT or, for most yes-or-no
// questions, as no.
SN_API sn_status sn_normalize_path(const char16_t* path, char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  return GuardStatus([&] {
    if (path == nullptr) return sn_status{SN_INVALID_ARGUMENT};
    return CopyTextOut(ToExtendedLengthPath(path), buffer, capacity, needed);
  });
}

SN_API sn_status sn_path_combine(const char16_t* base, const char16_t* part, char16_t* buffer, uint64_t capacity,
                                 uint64_t* needed) {
  return GuardStatus([&] {
    if (base == nullptr || part == nullptr) return sn_status{SN_INVALID_ARGUMENT};
    return CopyTextOut(CombinePath(base, part), buffer, capacity, needed);
  });
}

SN_API uint32_t sn_path_contains(const char16_t* path, const char16_t* part) {
  return GuardPredicate([&] {
    if (path == nullptr) return false;
    // A null or empty part counts as contained in a path that is not null; a null path has already
    // given no.
    if (part == nullptr || part[0] == u'\0') return true;
    return std::u16string_view(path).find(part) != std::u16string_view::npos;
  });
}

SN_API uint32_t sn_is_in_same_directory(const char16_t* path, const char16_t* other_path) {
  return GuardPredicate(
      [&] { return path != nullptr && other_path != nullptr && IsInSameDirectory(path, other_path); });
}

SN_API uint32_t sn_directory_exists(const char16_t* path) {
  return GuardPredicate([&] {
    if (path == nullptr || path[0] == u'\0') return false;
    namespace platform = sarnovel::platform;
    // The attributes are read through the extended-length form of the path, turned into UTF-8 by a
    // conversion that loses nothing.
    const uint32_t attributes =
        platform::GetFileAttributesOf(platform::Utf16ToUtf8Lossless(ToExtendedLengthPath(path)));
    // A reparse point gives no even when its directory bit is set, so a link to a folder does not
    // pass as a folder.
    return attributes != platform::kInvalidFileAttributes && (attributes & platform::kFileAttributeDirectory) != 0 &&
           (attributes & platform::kFileAttributeReparsePoint) == 0;
  });
}

SN_API sn_status sn_filter_dir(const char16_t* const* roots, uint64_t count, char16_t* buffer, uint64_t capacity,
                               uint64_t* kept_count, uint64_t* needed) {
  return GuardStatus([&] {
    // Both outputs are cleared first, so a call that fails early leaves no old numbers in them.
    if (needed != nullptr) *needed = 0;
    if (kept_count != nullptr) *kept_count = 0;
    if (count > 0 && roots == nullptr) return sn_status{SN_INVALID_ARGUMENT};
    // With count 0 a null roots is allowed: adding 0 to a null pointer is valid and the range is
    // empty.
    std::vector<const char16_t*> list(roots, roots + count);
    std::vector<std::u16string> kept;
    const Status status = FilterScanRoots(list, &kept);
    if (!status.ok()) return status.code();
    // Counts a terminator for each root and one more that ends the list: roots of 2 and 3
    // characters need 1 + 3 + 4 = 8 units. An empty list needs 1.
    uint64_t need = 1;
    for (const auto& root : kept) need += root.size() + 1;
    // Set before the buffer is checked, so a caller can pass a null buffer to learn the size,
    // allocate it and call again.
    if (needed != nullptr) *needed = need;
    if (kept_count != nullptr) *kept_count = kept.size();
    // Nothing is written unless the whole list fits, so the copy below needs no bounds checks.
    if (buffer == nullptr || capacity < need) return sn_status{SN_BUFFER_TOO_SMALL};
    char16_t* out = buffer;
    for (const auto& root : kept) {
      out = std::copy(root.begin(), root.end(), out);
      *out++ = u'\0';
    }
    *out = u'\0';
    return sn_status{SN_OK};
  });
}

SN_API sn_status sn_expand_junk_path(const char16_t* path_template, const char16_t* user_home, const char16_t* root,
                                     char16_t* buffer, uint64_t capacity, uint64_t* needed) {
  return GuardStatus([&] {
    if (path_template == nullptr || user_home == nullptr || root == nullptr) return sn_status{SN_INVALID_ARGUMENT};
    return CopyTextOut(ExpandJunkPath(path_template, user_home, root), buffer, capacity, needed);
  });
}

}  // extern "C"
