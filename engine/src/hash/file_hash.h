// Whole-file XXH32 (seed 0), read in kFileReadBlock blocks through a per-thread buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/src/core/status.h"
#include "engine/src/hash/cancel_word.h"
#include "engine/src/hash/work_items.h"

namespace sarnovel::hash {

// A quarter MiB: the block stays in the core's cache between the read that fills it and the hash
// that reads it (a whole MiB read slower), and a hashing thread holds no more than that.
inline constexpr std::size_t kFileReadBlock = 256 << 10;

// Hashes the whole content of the regular file at `path`. SN_FAILURE when it cannot be opened,
// is not a regular file or a read fails (or the thread's buffer cannot be had); SN_CANCELLED
// when `cancel` is raised before a read or after a read that returned data. *value is written
// only on success. With `reach` a walk's file is opened as it says (RegularFile::Open).
engine::Status HashFileContent(std::u16string_view path, const CancelWord& cancel, uint32_t* value,
                               const duplicate::WalkedReach* reach = nullptr);

// The calling thread's kFileReadBlock read buffer, made on first use; null when memory is short.
// It is freed when the thread ends.
unsigned char* ThreadReadBuffer();
// A second one, for reading two files side by side (a byte comparison): a clean compares each
// file it removes, and a block made and freed per file cost it more than the reads.
unsigned char* ThreadSecondReadBuffer();

}  // namespace sarnovel::hash
