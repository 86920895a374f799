// An ordered keyed list: values in insertion order, found by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sarnovel {

// What KeyedVector::Get throws (a pointer to this wide text) for a missing key.
inline constexpr const char16_t* kKeyedVectorMissingKey =
    u"call KeyedVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key";

template <typename Key, typename Value>
class KeyedVector {
 public:
  // A new key appends; an existing key has its value replaced in place.
  void Insert(const Key& key, const Value& value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      values_[it->second] = value;
      return;
    }
    index_[key] = values_.size();
    values_.push_back(value);
  }

  // Position, or -1 when absent.
  int32_t IndexOf(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? -1 : static_cast<int32_t>(it->second);
  }

  // Throws kKeyedVectorMissingKey (type const char16_t*) for an absent key.
  const Value& Get(const Key& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) throw kKeyedVectorMissingKey;
    return values_[it->second];
  }

  // Out of range does nothing; otherwise later positions move one down.
  void RemoveAt(int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= values_.size()) return;
    const auto pos = static_cast<size_t>(position);
    values_.erase(values_.begin() + position);
    for (auto it = index_.begin(); it != index_.end();) {
      if (it->second == pos) {
        it = index_.erase(it);
      } else {
        if (it->second > pos) --it->second;
        ++it;
      }
    }
  }

  void Remove(const Key& key) {
    int32_t position = IndexOf(key);
    if (position >= 0) RemoveAt(position);
  }

  void Clear() {
    values_.clear();
    index_.clear();
  }
  size_t Count() const { return values_.size(); }
  const Value& At(size_t position) const { return values_.at(position); }
  // Keys in ascending key order.
  std::vector<Key> Keys() const {
    std::vector<Key> keys;
    keys.reserve(index_.size());
    for (const auto& [key, pos] : index_) keys.push_back(key);
    return keys;
  }

 private:
  std::vector<Value> values_;
  std::map<Key, size_t> index_;
};

}  // namespace sarnovel
