// Test support: files whose bytes are out of memory, as on a disk nobody has read yet.
#pragma once

#include <cstdint>
#include <string>

namespace sarnovel::hash {

// Writes the file's pages out and has the system drop them from memory. False when its bytes are
// still in memory after that (a file system that keeps everything in memory, or one that cannot
// say what it holds): a test then has no cold file to read.
bool EvictFromMemory(const std::string& path);

// Whether [offset, offset + length) of the file is in memory, asked without reading it in.
bool InMemory(const std::string& path, uint64_t offset, uint64_t length);

}  // namespace sarnovel::hash
