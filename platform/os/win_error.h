// Windows error numbers that callers show or test, derived from errno through one table.
#pragma once

#include <cstdint>
#include <string_view>

namespace sarnovel::platform {

enum WinError : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNotSameDevice = 17,
  kErrorWriteProtect = 19,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorBadPathname = 161,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorFileTooLarge = 223,
  kErrorNoData = 232,
  kErrorDirectory = 267,
  kErrorIoDevice = 1117,
  kErrorCancelled = 1223,
  kErrorTimeout = 1460,
  kErrorCantResolveFilename = 1921,
};

// Maps an errno value to its Windows error number. ENOENT maps to file-not-found; use
// WinErrorForPath when the path is known so a missing parent reads as path-not-found.
uint32_t WinErrorFromErrno(int err);

// Like WinErrorFromErrno, but tells ENOENT apart by looking at the parent folder of `path`
// (UTF-8 bytes): a missing parent gives path-not-found, otherwise file-not-found.
uint32_t WinErrorForPath(int err, std::string_view path);

// Thread-local last error, the stand-in for GetLastError/SetLastError.
uint32_t GetLastError();
void SetLastError(uint32_t error);

}  // namespace sarnovel::platform
