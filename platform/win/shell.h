// Shell calls: opening an address and the folder picker, over the desktop services.
#pragma once

#include "platform/win/win_types.h"

namespace sarnovel::platform {

using HINSTANCE = void*;

inline constexpr int MAX_PATH = 260;
// ShellExecuteW results of 32 or less are failures.
inline constexpr intptr_t SE_ERR_FNF = 2;
inline constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
inline constexpr intptr_t SE_ERR_NOASSOC = 31;

// Only "open" (or a null verb) of an http or https address (scheme compared without case) is
// carried out: the address goes to the user's browser as one argument, never through a shell;
// parameters, folder and show state do not apply to an address. Anything else (another scheme,
// a file or program path such as "iexplore.exe") is refused with SE_ERR_ACCESSDENIED and
// logged; SE_ERR_FNF when no browser launcher could be started. Above 32 when started.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);

struct ITEMIDLIST;  // an item chosen in the folder picker; free with CoTaskMemFree
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

struct BROWSEINFOW {
  HWND hwndOwner = nullptr;
  PIDLIST_ABSOLUTE pidlRoot = nullptr;
  LPWSTR pszDisplayName = nullptr;  // MAX_PATH units: the chosen folder's name
  LPCWSTR lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

// Runs the desktop's folder picker, owned by hwndOwner, titled lpszTitle; the picker only ever
// offers folders, so the flags ask nothing more of it. Null when no folder was chosen, with the
// last error saying why: kErrorCancelled (the user's cancel), kErrorFileNotFound (no picker is
// installed), kErrorTooManyOpenFiles (it could not start for want of descriptors) or
// kErrorGenFailure (it failed).
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// Copies the item's path into `path` (MAX_PATH units with the terminator). FALSE (and an empty
// text) for a null item, an empty path or one of MAX_PATH units or more.
BOOL SHGetPathFromIDListW(const ITEMIDLIST* item, LPWSTR path);
// Frees a block the shell handed out (null is fine).
void CoTaskMemFree(void* block);

}  // namespace sarnovel::platform
