// A cancel word that another thread may raise at any time: the scan's atomic flag inside the
// engine, or a caller's plain u32 from the C interface. Only ever read, with a full barrier.
#pragma once

#include <atomic>
#include <cstdint>

namespace sarnovel::hash {

class CancelWord {
 public:
  CancelWord() = default;
  explicit CancelWord(const std::atomic<uint32_t>* word) : atomic_(word) {}
  explicit CancelWord(uint32_t* word) : raw_(word) {}

  bool IsSet() const {
    if (atomic_ != nullptr) return atomic_->load(std::memory_order_seq_cst) != 0;
    if (raw_ != nullptr) return std::atomic_ref<uint32_t>(*raw_).load(std::memory_order_seq_cst) != 0;
    return false;
  }

 private:
  const std::atomic<uint32_t>* atomic_ = nullptr;
  uint32_t* raw_ = nullptr;
};

}  // namespace sarnovel::hash
