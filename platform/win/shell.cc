/*
 * Opens web addresses and lets the user pick a folder, both through the current desktop services,
 * and turns their outcomes into Win32 results. A picked folder travels as one heap block:
 * SHBrowseForFolderW allocates it, SHGetPathFromIDListW reads the path out, and the caller
 * releases it with CoTaskMemFree.
 */
#include "platform/win/shell.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/os/win_error.h"
#include "platform/sys/debug_output.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/win/desktop_services.h"

namespace sarnovel::platform {

// The path runs on past the one-element array, so an item must be allocated with room for its text
// and never copied by value.
struct ITEMIDLIST {
  uint32_t length;  // units, without the terminator
  char16_t path[1];
};

namespace {

HINSTANCE Result(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
  const std::u16string_view what = file != nullptr ? std::u16string_view(file) : std::u16string_view();
  // Length 4 plus the prefix test amounts to equality without case, so "OPEN" passes and "openas"
  // does not. A null verb means open.
  if (verb != nullptr && (std::u16string_view(verb).size() != 4 || !StartsWithAsciiFolded(verb, u"open"))) {
    return Result(SE_ERR_NOASSOC);
  }
  if (!StartsWithAsciiFolded(what, u"http://") && !StartsWithAsciiFolded(what, u"https://")) {
    // Only web addresses leave the program this way: no local files, programs or other schemes.
    const size_t colon = what.find(u':');
    // Just the part before the colon is logged, cut to 32 units: "C:\a.txt" appears as "C".
    const std::u16string_view kind = colon == std::u16string_view::npos ? u"no scheme" : what.substr(0, colon);
    OutputDebugStringW(u"ShellExecuteW: refused to open a target that is not an http or https address (" +
                       std::u16string(kind.substr(0, 32)) + u")\n");
    return Result(SE_ERR_ACCESSDENIED);
  }
  if (!CurrentDesktopServices().OpenAddress(Utf16ToUtf8Lossless(what))) return Result(SE_ERR_FNF);
  // Callers of ShellExecuteW take values above 32 as success.
  return Result(42);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  if (info == nullptr) return nullptr;
  const std::u16string_view title = info->lpszTitle != nullptr ? std::u16string_view(info->lpszTitle) : u"";
  std::u16string path;
  // Each failure sets its own error, so a caller can tell a cancelled dialog from a broken one.
  switch (CurrentDesktopServices().PickFolder(info->hwndOwner, title, &path)) {
    case FolderPick::kChosen:
      break;
    case FolderPick::kCancelled:
      SetLastError(kErrorCancelled);
      return nullptr;
    case FolderPick::kNoPicker:
      SetLastError(kErrorFileNotFound);
      return nullptr;
    case FolderPick::kNoDescriptors:
      SetLastError(kErrorTooManyOpenFiles);
      return nullptr;
    case FolderPick::kPickerFailed:
      SetLastError(kErrorGenFailure);
      return nullptr;
  }
  // For "/tmp" this is 4 bytes of length plus 5 units of 2 bytes, 14 in all.
  auto* item = static_cast<ITEMIDLIST*>(std::malloc(offsetof(ITEMIDLIST, path) + (path.size() + 1) * sizeof(char16_t)));
  if (item == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  item->length = static_cast<uint32_t>(path.size());
  std::copy(path.begin(), path.end(), item->path);
  item->path[path.size()] = 0;
  if (info->pszDisplayName != nullptr) {
    // The display name is the last path component: "/home/music/" gives "music", while "/" stays
    // as it is. The caller's buffer must hold MAX_PATH units.
    std::u16string_view name(path);
    while (name.size() > 1 && name.back() == u'/') name.remove_suffix(1);
    const size_t slash = name.find_last_of(u'/');
    if (slash != std::u16string_view::npos && name.size() > 1) name = name.substr(slash + 1);
    const size_t n = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
    std::copy_n(name.data(), n, info->pszDisplayName);
    info->pszDisplayName[n] = 0;
  }
  return item;
}

BOOL SHGetPathFromIDListW(const ITEMIDLIST* item, LPWSTR path) {
  if (path == nullptr) return FALSE;
  // Emptied before the checks, so a failed call leaves an empty string.
  path[0] = 0;
  // A path that would not fit with its terminator is refused rather than cut, since a shortened
  // path could name another folder.
  if (item == nullptr || item->length == 0 || item->length >= static_cast<uint32_t>(MAX_PATH)) return FALSE;
  std::copy_n(item->path, item->length + 1, path);
  return TRUE;
}

// Must stay paired with the malloc in SHBrowseForFolderW.
void CoTaskMemFree(void* block) { std::free(block); }

}  // namespace sarnovel::platform
