// One update of a page's clean as the clean flow takes it, whichever session sent it: a file
// module's clean session or the virus session's threat removal. What the virus page's clean does
// differently is said in the clean flow, where the page is the virus page.
#pragma once

#include <cstdint>
#include <string>

#include "app/sessions/clean_session.h"
#include "app/virus/native_virus_update.h"

namespace sarnovel::content {

struct PageCleanUpdate {
  enum class Step { kOther, kRunning, kCompleted, kCancelled, kFailed };
  Step step = Step::kOther;
  // What the Cleaning page and the tracker's counters show; a virus removal's removed threats
  // and bytes are its cleaned ones.
  uint64_t targets = 0;
  uint64_t processed = 0;
  uint64_t cleaned = 0;
  uint64_t failed = 0;
  uint64_t bytes_freed = 0;
  // The file being removed; a file clean names none.
  std::u16string current_file;
  // A file clean's engine result.
  uint32_t result = 0;
  // A duplicate clean's final update: the selected files it left whose reason their files still
  // show (WhyDuplicatesWereLeft), by reason.
  sessions::DuplicatesLeft duplicates_left;
};

// A file module's clean update.
PageCleanUpdate FileCleanUpdate(const sessions::NativeCleanUpdate& update);
// A virus removal's update: one that ends with failures counts as failed.
PageCleanUpdate VirusCleanUpdate(const virus::NativeVirusCleanUpdate& update);

}  // namespace sarnovel::content
