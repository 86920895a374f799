// Folder trees created and deleted, paths taken apart, free space of volumes, drives and
// writable folders.
//
// Paths beginning with '/' are POSIX paths: only '/' separates and a parent is the text up to
// the last '/'. Other texts keep the Windows steps as pure string work; the operations that
// reach the file system act on absolute POSIX paths only.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel {

bool CreateDirectoryPath(const std::u16string& path);
// 0 when the folder exists or was made with its parents; 22 for a null path; -1 when a folder
// on the way could not be made; else the result of making the last one.
int MakeDirectories(const char16_t* path);
int MakeDirectoriesA(const char* ansi_path);
// 0 when the folder exists or was made with all its parents, else -1.
int EnsureDirectory(const std::u16string& path);
// Makes the folder a file path lies in (the last component is a file name): 0 or -1.
int CreateFolderOfPath(const std::u16string& path);

// Deletes the files below a folder, or the entries of its folder that match a pattern (an
// argument whose last component holds "*." or ".*", matched with exact case), and with
// `remove_subfolders` the emptied subfolders. Links are removed as links and never entered.
// An empty path deletes nothing. Always true.
bool DeleteDirectoryContents(const std::u16string& path, bool remove_subfolders);
// DeleteDirectoryContents, then removes the folder itself; whether that removal worked.
bool DeleteDirectory(const std::u16string& path, bool remove_subfolders);

// The path without its last component when it is longer than 3 characters; else unchanged.
std::u16string ParentDirectory(const std::u16string& path);
// Up to and including the last separator (one trailing separator is ignored).
bool GetParentPath(const std::u16string& path, std::u16string& parent);
// After the last separator; `name` is emptied first.
bool GetFileNamePart(const std::u16string& path, std::u16string& name);

// Bytes available to the user and total bytes of the volume holding `path` (of its nearest
// existing folder when it does not exist yet). On failure both are 0 and `error` says why:
// "Err:GetDiskSpace,无法获取磁盘容量,<root>,<error number>" or "Err:GetDiskSpace,路径非法,<path>".
bool GetDiskSpace(const std::u16string& path, uint64_t* available, uint64_t* total, std::u16string* error);
bool GetDiskFreeRatio(const std::u16string& path, float* ratio, std::u16string* error);
bool HasFreeSpace(const std::u16string& path, uint64_t minimum);

// The root ("/mnt/data/") of the drive with the most MiB available, skipping drives of
// `excluded_type` (see platform/sys/drives.h) and, with `require_writable`, drives where no
// file can be made; empty when none has 1 MiB.
std::u16string FindDriveWithMostFreeSpace(bool require_writable, uint32_t excluded_type);
// The drive roots as a list of terminated texts ending with an empty one. 0 (also when the
// buffer is too small: it then stays zeroed).
uint32_t GetDriveStringsAsUser(uint32_t buffer_length, char16_t* buffer);

// Whether a new file can be made in the folder (and is then removed again).
bool IsDirectoryWritable(const std::u16string& path);

}  // namespace sarnovel
