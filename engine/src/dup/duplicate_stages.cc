#include "engine/src/dup/duplicate_stages.h"

#include <algorithm>
#include <set>

#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"

namespace sarnovel::duplicate {

bool GroupBySize(std::vector<DuplicateCandidate>& candidates, const CancelTest& cancelled,
                 std::map<int64_t, Members>* groups) {
  for (auto& candidate : candidates) {
    if (cancelled()) return false;
    (*groups)[candidate.size].push_back(&candidate);
  }
  return true;
}

bool CollapseHardLinks(Members& members, const IdentityOf& identity_of, const CancelTest& cancelled) {
  // Links of one file share its last-write time: a group whose times all differ holds no two
  // links, and needs no lookup at all (the usual case on a rescan, where nothing was opened).
  std::vector<uint64_t> times;
  times.reserve(members.size());
  for (const DuplicateCandidate* member : members) times.push_back(member->modified);
  std::sort(times.begin(), times.end());
  if (std::adjacent_find(times.begin(), times.end()) == times.end()) return !cancelled();

  std::set<FileIdentity> seen;
  Members kept;
  kept.reserve(members.size());
  for (DuplicateCandidate* member : members) {
    if (cancelled()) return false;
    if (!member->identity) member->identity = identity_of(member->path);
    if (member->identity && !seen.insert(*member->identity).second) continue;
    kept.push_back(member);
  }
  members.swap(kept);
  return true;
}

CacheIndex::CacheIndex(hash::DuplicateHashCache* cache) {
  if (cache == nullptr) return;
  entries_.reserve(cache->size());
  for (auto& [key, entry] : *cache) entries_.emplace(key, &entry);
}

hash::CachedHashEntry* CacheIndex::FindKey(const std::u16string& path) const {
  if (entries_.empty()) return nullptr;
  // The walk's paths are already cache keys; only other forms pay for building one.
  const auto it = hash::IsCacheKeyForm(path) ? entries_.find(path) : entries_.find(hash::MakeCacheKey(path));
  return it == entries_.end() ? nullptr : it->second;
}

const hash::CachedHashEntry* CacheIndex::Find(const DuplicateCandidate& candidate) const {
  const hash::CachedHashEntry* found = FindKey(candidate.path);
  if (found == nullptr) return nullptr;
  const hash::CachedHashEntry& entry = *found;
  return entry.size == candidate.size && entry.modified_ticks == candidate.modified ? &entry : nullptr;
}

bool BuildFirstPass(const std::map<int64_t, Members>& groups, const CacheIndex& cache,
                    const CancelTest& cancelled, Members* members, std::vector<SampleWorkItem>* items) {
  for (const auto& [size, group] : groups) {
    if (cancelled()) return false;
    if (group.size() < 2) continue;
    for (DuplicateCandidate* member : group) {
      if (cancelled()) return false;
      const hash::CachedHashEntry* cached = cache.Find(*member);
      members->push_back(member);
      items->push_back(SampleWorkItem{member->path, member->size, cached ? cached->sample_key : std::string(), {}, {}});
    }
  }
  return true;
}

void BuildSecondPass(const Members& first_pass, Members* members, std::vector<SampleWorkItem>* items) {
  // Views into the members' keys. Files of up to 150 bytes are left out: their 300-digit keys
  // never equal an 8-digit head, so their groups would all be skipped below.
  std::map<std::string_view, Members> first_level;
  for (DuplicateCandidate* member : first_pass) {
    if (member->sample_key.empty() || member->size <= hash::kSmallFileLimit) continue;
    first_level[hash::SampleKeyHead(member->sample_key)].push_back(member);
  }
  for (const auto& [head, group] : first_level) {
    if (group.size() < 2 || group.front()->size < hash::kSmallFileLimit + 1) continue;
    for (DuplicateCandidate* member : group) {
      members->push_back(member);
      const bool has_second_level = member->sample_key.find('|') != std::string::npos;
      items->push_back(SampleWorkItem{member->path, member->size, has_second_level ? member->sample_key : std::string(),
                                      std::string(head), {}});
    }
  }
}

bool GroupBySampleKey(const Members& first_pass, const CancelTest& cancelled, std::map<std::string, Members>* groups) {
  for (DuplicateCandidate* member : first_pass) {
    if (cancelled()) return false;
    if (member->sample_key.empty()) continue;
    if (member->size > hash::kSmallFileLimit && member->sample_key.find('|') == std::string::npos) continue;
    (*groups)[hash::SampleGroupKey(member->size, member->sample_key)].push_back(member);
  }
  return true;
}

bool GroupByFullHash(const std::string& sample_group_key, const Members& members, const CancelTest& cancelled,
                     std::map<std::string, Members>* groups) {
  for (DuplicateCandidate* member : members) {
    if (cancelled()) return false;
    if (member->full_hash.empty()) continue;
    (*groups)[hash::HashGroupKey(sample_group_key, member->full_hash)].push_back(member);
  }
  return true;
}

}  // namespace sarnovel::duplicate
