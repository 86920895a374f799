// The duplicate scan's pure stages, from groups to groups. Each keeps members in walk order,
// tests `cancelled` before every candidate, group or member it visits and returns false as
// soon as it is true (its output is then incomplete and must not be used).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/src/dup/duplicate_candidate.h"
#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/work_items.h"

namespace sarnovel::duplicate {

using CancelTest = std::function<bool()>;
using IdentityOf = std::function<std::optional<FileIdentity>(const std::u16string& path)>;

// Size groups in ascending size, every candidate included.
bool GroupBySize(std::vector<DuplicateCandidate>& candidates, const CancelTest& cancelled,
                 std::map<int64_t, Members>* groups);

// Keeps only the first path (walk order) of each file within a group: hard links are one file,
// and removing another link of it frees nothing. Only members that share a last-write time can
// be links of one file; their known identity is used, else it is looked up (and kept). A path
// whose identity cannot be read stays.
bool CollapseHardLinks(Members& members, const IdentityOf& identity_of, const CancelTest& cancelled);

// The same for every group of at least two members.
template <typename Key>
bool CollapseHardLinks(std::map<Key, Members>& groups, const IdentityOf& identity_of, const CancelTest& cancelled) {
  for (auto& [key, members] : groups) {
    if (cancelled()) return false;
    if (members.size() >= 2 && !CollapseHardLinks(members, identity_of, cancelled)) return false;
  }
  return true;
}

// Lookups into the cache by path in constant time (the cache map stays ordered for writing).
// Holds views of the cache's keys: valid while no entry is removed.
class CacheIndex {
 public:
  explicit CacheIndex(hash::DuplicateHashCache* cache);
  // The candidate's entry when its size and ticks still match, else null.
  const hash::CachedHashEntry* Find(const DuplicateCandidate& candidate) const;
  // The entry under a path's key whatever it holds, else null.
  hash::CachedHashEntry* FindKey(const std::u16string& path) const;

 private:
  std::unordered_map<std::u16string_view, hash::CachedHashEntry*> entries_;
};

// First sample pass input: every member of every size group of at least 2, with the cached
// sample key prefilled.
bool BuildFirstPass(const std::map<int64_t, Members>& groups, const CacheIndex& cache,
                    const CancelTest& cancelled, Members* members, std::vector<SampleWorkItem>* items);

// Groups by the first level of the sample key (members without one left out), then builds the
// second pass over every first-level group of at least 2 whose first member is over 150 bytes.
// A member whose key already holds both levels (from the cache) is prefilled.
void BuildSecondPass(const Members& first_pass, Members* members, std::vector<SampleWorkItem>* items);

// Sample groups keyed by the sample group key ("<size> <sample key>"). Members without a key,
// and members over 150 bytes whose key has no second level (their head matched nobody), are
// left out.
bool GroupBySampleKey(const Members& first_pass, const CancelTest& cancelled, std::map<std::string, Members>* groups);

// Hash groups of one sample group keyed by "<sample group key> <full hash>", members without a
// full hash left out.
bool GroupByFullHash(const std::string& sample_group_key, const Members& members, const CancelTest& cancelled,
                     std::map<std::string, Members>* groups);

}  // namespace sarnovel::duplicate
