// Whole-file byte reader and writer. One thread at a time uses an object.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel {

class CFileReadWriteBytes {
 public:
  CFileReadWriteBytes() = default;
  virtual ~CFileReadWriteBytes();
  CFileReadWriteBytes(const CFileReadWriteBytes&) = delete;
  CFileReadWriteBytes& operator=(const CFileReadWriteBytes&) = delete;

  // Sets size and written total to 0; the data stays.
  virtual int ResetCounters();

  // The file's bytes followed by one zero byte, owned by the object. Once data is held it is
  // returned again without reading, whatever path is given. Null when the file cannot be
  // opened, is not a regular file, is 2 GiB or larger, or is read short.
  const char* Read(const std::u16string& path);
  int64_t GetSize() const { return size_; }

  // Writes `count` bytes (appending when `append`), creating the file. Null data or a count of
  // 0 only creates or, without `append`, empties the file. False when the file cannot be
  // opened or a piece is written short; path and written total keep their last values then
  // (the total counts the request before any byte goes out).
  bool Write(const std::u16string& path, const void* data, uint64_t count, bool append);
  bool Write(const std::u16string& path, std::string bytes, bool append);

  const std::u16string& path() const { return path_; }
  uint64_t written_total() const { return written_total_; }

 private:
  std::u16string path_;
  char* data_ = nullptr;
  int64_t size_ = 0;
  uint64_t written_total_ = 0;
};

}  // namespace sarnovel
