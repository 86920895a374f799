/*
 * Keeps an owner id and a nesting depth beside a recursive mutex, both written only while it is
 * held.
 */
#include "app/online/critical_section.h"

namespace sarnovel {

void CCriticalSection::Enter() {
  mutex_.Lock();
  owner_ = std::this_thread::get_id();
  ++depth_;
}

bool CCriticalSection::TryEnter() {
  if (!mutex_.TryLock()) return false;
  owner_ = std::this_thread::get_id();
  ++depth_;
  return true;
}

void CCriticalSection::Leave() {
  if (!OwnedByCurrentThread()) return;
  // Cleared before the unlock; afterwards it could wipe the next owner's id.
  if (--depth_ == 0) owner_ = std::thread::id();
  mutex_.Unlock();
}

}  // namespace sarnovel
