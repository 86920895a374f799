// The file operations that change the virus-database store, behind one seam so tests can
// count them, record them (to replay a power loss) or stop the process in the middle.
// Paths are UTF-8 bytes; every operation returns 0 or a Windows error number.
// The base class performs the real operations. Whatever changes the store takes the operations
// as an argument (the real ones by default); a test passes its own, derived from this class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarnovel::virus {

class VirusDbFileOps {
 public:
  virtual ~VirusDbFileOps() = default;

  // One folder level (mode 0755 before the umask); an existing entry is already-exists (183).
  virtual uint32_t MakeFolder(const std::string& path);
  // The folder and its missing parents.
  virtual uint32_t MakeFolderChain(const std::string& path);
  // O_CREAT | O_EXCL | O_NOFOLLOW, every byte written, fsync, close. An existing entry (also a
  // link) is file-exists (80). A partly written file is left for the caller to remove.
  virtual uint32_t WriteNewFile(const std::string& path, std::string_view bytes);
  // rename(2): replaces a file at `to`; across devices it fails with 17.
  virtual uint32_t Rename(const std::string& from, const std::string& to);
  // Copies a regular file (never a link) to `to`, replacing a file there, and fsyncs the copy.
  // With `from_fd` (an open file of `from`, judged by the caller) the copy reads that file from
  // its start, never `from` by its name.
  virtual uint32_t CopyFileFlushed(const std::string& from, const std::string& to, int from_fd = -1);
  virtual uint32_t SyncFile(const std::string& path);
  virtual uint32_t SyncFolder(const std::string& path);
  virtual uint32_t Unlink(const std::string& path);
  // A file, a link or a whole folder tree; links inside are removed, never followed.
  virtual uint32_t DeleteTree(const std::string& path);
};

// The real operations; never destroyed.
VirusDbFileOps& RealVirusDbFileOps();

}  // namespace sarnovel::virus

namespace sarnovel::virus {

// A replacing move of one file through `ops`: rename and an fsync of the target's folder;
// across devices a flushed copy, the removal of the source and the same fsync.
uint32_t MoveFileReplacing(const std::string& from, const std::string& to, VirusDbFileOps& ops);

}  // namespace sarnovel::virus
