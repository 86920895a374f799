#include "engine/src/dup/duplicate_stages.h"

#include <algorithm>
#include <set>

#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"

namespace sarnovel::duplicate {
namespace {

constexpr int kRadixBits = 16;
constexpr std::size_t kRadixBuckets = std::size_t{1} << kRadixBits;

// Sizes are never negative on a real file; a negative one (a fake) sorts after the others and
// still groups only with its equals.
uint64_t SortSize(const DuplicateCandidate* candidate) { return static_cast<uint64_t>(candidate->size); }

// How a grouping text is hashed and compared: a view as itself, a sample key by its text in
// whatever form it is held.
std::size_t TextHash(std::string_view text) { return std::hash<std::string_view>()(text); }
std::size_t TextHash(const SampleKeyText* key) { return key->TextHash(); }
bool SameText(std::string_view a, std::string_view b) { return a == b; }
bool SameText(const SampleKeyText* a, const SampleKeyText* b) { return *a == *b; }

// One group per distinct (size, text) of the members `text_of` gives a text for; groups of one
// dropped, the rest keyed by `make_key` and sorted by key. Members keep their order within a
// group. The members are sorted by size and the text's hash (no table of the texts: a first scan
// groups a key of nearly every file), and a run of equal sizes and hashes is split by text, which
// sets apart texts whose hashes collide.
template <typename Text, typename TextOf, typename MakeKey>
bool GroupByText(const Members& members, const CancelTest& cancelled, TextOf text_of, MakeKey make_key,
                 KeyedGroups* groups) {
  struct Ref {
    uint64_t hash;
    uint32_t member;  // index in `members`; kTaken once its group is built
  };
  constexpr uint32_t kTaken = UINT32_MAX;
  FileList<Ref> refs;
  refs.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (cancelled()) return false;
    const std::optional<Text> text = text_of(*members[i]);
    if (!text) continue;
    refs.push_back(Ref{TextHash(*text) ^ (std::hash<int64_t>()(members[i]->size) * 0x9E3779B97F4A7C15ull),
                       static_cast<uint32_t>(i)});
  }
  const auto size_of = [&members](const Ref& ref) { return members[ref.member]->size; };
  std::sort(refs.begin(), refs.end(), [&](const Ref& a, const Ref& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if (size_of(a) != size_of(b)) return size_of(a) < size_of(b);
    return a.member < b.member;
  });
  if (cancelled()) return false;
  const std::size_t first = groups->size();
  for (std::size_t start = 0, end = 0; start < refs.size(); start = end) {
    if (cancelled()) return false;
    end = start + 1;
    while (end < refs.size() && refs[end].hash == refs[start].hash && size_of(refs[end]) == size_of(refs[start])) ++end;
    if (end - start < 2) continue;
    for (std::size_t i = start; i < end; ++i) {
      if (refs[i].member == kTaken) continue;
      const DuplicateCandidate& lead = *members[refs[i].member];
      const Text text = *text_of(lead);
      Members group{members[refs[i].member]};
      for (std::size_t j = i + 1; j < end; ++j) {
        if (refs[j].member == kTaken || !SameText(*text_of(*members[refs[j].member]), text)) continue;
        group.push_back(members[refs[j].member]);
        refs[j].member = kTaken;
      }
      refs[i].member = kTaken;
      if (group.size() >= 2) groups->push_back(KeyedGroup{make_key(lead), std::move(group)});
    }
  }
  FileList<Ref>().swap(refs);
  std::sort(groups->begin() + static_cast<std::ptrdiff_t>(first), groups->end(),
            [](const KeyedGroup& a, const KeyedGroup& b) { return a.key < b.key; });
  return !cancelled();
}

}  // namespace

bool GroupBySize(std::vector<DuplicateCandidate>& candidates, const CancelTest& cancelled, Members* by_size) {
  by_size->clear();
  by_size->reserve(candidates.size());
  uint64_t all_bits = 0;
  for (auto& candidate : candidates) {
    if (cancelled()) return false;
    by_size->push_back(&candidate);
    all_bits |= SortSize(&candidate);
  }
  // Least significant digit first; each pass is stable, so walk order survives within a size.
  // Digits no size uses are skipped: most trees need two passes.
  Members scratch(by_size->size());
  std::vector<std::size_t> starts(kRadixBuckets + 1);
  for (int shift = 0; shift < 64 && (all_bits >> shift) != 0; shift += kRadixBits) {
    if (cancelled()) return false;
    std::fill(starts.begin(), starts.end(), 0);
    for (const DuplicateCandidate* c : *by_size) ++starts[((SortSize(c) >> shift) & (kRadixBuckets - 1)) + 1];
    for (std::size_t b = 1; b <= kRadixBuckets; ++b) starts[b] += starts[b - 1];
    for (DuplicateCandidate* c : *by_size) scratch[starts[(SortSize(c) >> shift) & (kRadixBuckets - 1)]++] = c;
    by_size->swap(scratch);
  }
  return true;
}

bool CollapseHardLinks(Members& members, const IdentityOf& identity_of, const CancelTest& cancelled) {
  // Links of one file share its last-write time: a group whose times all differ holds no two
  // links, and needs no lookup at all.
  // Most groups are small: their times are sorted on the stack, not in a block of their own.
  constexpr std::size_t kStackTimes = 16;
  uint64_t stack_times[kStackTimes];
  std::vector<uint64_t> heap_times;
  if (members.size() > kStackTimes) heap_times.resize(members.size());
  uint64_t* const times = members.size() > kStackTimes ? heap_times.data() : stack_times;
  uint64_t* const times_end = times + members.size();
  for (std::size_t i = 0; i < members.size(); ++i) times[i] = members[i]->modified;
  std::sort(times, times_end);
  if (std::adjacent_find(times, times_end) == times_end) return !cancelled();

  std::set<FileIdentity> seen;
  Members kept;
  kept.reserve(members.size());
  for (DuplicateCandidate* member : members) {
    if (cancelled()) return false;
    if (!member->identity_known && identity_of) member->set_identity(identity_of(member->path.str()));
    if (member->identity_known && !seen.insert(member->identity).second) continue;
    kept.push_back(member);
  }
  members.swap(kept);
  return true;
}

bool CollapseHardLinks(KeyedGroups& groups, const IdentityOf& identity_of, const CancelTest& cancelled) {
  for (auto& group : groups) {
    if (cancelled()) return false;
    if (group.members.size() >= 2 && !CollapseHardLinks(group.members, identity_of, cancelled)) return false;
  }
  return true;
}

bool BuildFirstPass(const Members& by_size, const hash::DuplicateHashCache* cache, const CancelTest& cancelled,
                    Members* members, std::vector<SampleWorkItem>* items, Members* item_members) {
  const std::size_t first = members->size();
  for (std::size_t start = 0, end = 0; start < by_size.size(); start = end) {
    if (cancelled()) return false;
    end = start + 1;
    while (end < by_size.size() && by_size[end]->size == by_size[start]->size) ++end;
    if (end - start >= 2) members->insert(members->end(), by_size.begin() + start, by_size.begin() + end);
  }
  // Walk order (the candidates' order in memory) is close to the cache's key order: neighbouring
  // lookups, and the reads of the entries they find, then reach neighbouring bytes instead of
  // jumping at random. Each entry is looked up and read once.
  const auto listed = members->begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(listed, members->end(), std::less<DuplicateCandidate*>());
  const bool lookups = cache != nullptr && !cache->empty();
  if (item_members == nullptr) {
    items->reserve(items->size() + static_cast<std::size_t>(members->end() - listed));
    for (auto it = listed; it != members->end(); ++it) {
      if (cancelled()) return false;
      DuplicateCandidate* member = *it;
      if (lookups) member->cache_entry = hash::FindCacheEntry(*cache, member->path);
      const auto cached = UnchangedCacheEntry(cache, *member);
      items->push_back(
          SampleWorkItem{member->path, member->size, cached ? std::string(cached->sample_key) : std::string(), {}, {}});
    }
    return true;
  }
  // A first scan lists every member; a rescan few.
  if (!lookups) {
    const auto count = static_cast<std::size_t>(members->end() - listed);
    if (items != nullptr) items->reserve(items->size() + count);
    item_members->reserve(item_members->size() + count);
  }
  for (auto it = listed; it != members->end(); ++it) {
    if (cancelled()) return false;
    DuplicateCandidate* member = *it;
    if (lookups) member->cache_entry = hash::FindCacheEntry(*cache, member->path);
    const auto cached = UnchangedCacheEntry(cache, *member);
    if (cached && !cached->sample_key.empty()) {
      member->sample_key = SampleKeyText::ViewOf(cached->sample_key);
      continue;
    }
    if (items != nullptr) items->push_back(SampleWorkItem{member->path, member->size, {}, {}, {}});
    item_members->push_back(member);
  }
  return true;
}

void BuildSecondPass(const Members& first_pass, Members* members, std::vector<SampleWorkItem>* items) {
  // Files of up to 150 bytes are left out: their 300-digit keys never equal an 8-digit head.
  // Heads are matched across sizes by sorting them, their hashes first, into one list rather than
  // through a table of a node each: a scan matches the head of nearly every larger file.
  struct Head {
    std::size_t hash;
    uint32_t member;  // index in `first_pass`
  };
  const auto head_of = [&first_pass](const Head& head) {
    return hash::SampleKeyHead(first_pass[head.member]->sample_key.view());
  };
  FileList<Head> heads;
  heads.reserve(first_pass.size());
  for (std::size_t i = 0; i < first_pass.size(); ++i) {
    const DuplicateCandidate* member = first_pass[i];
    if (member->sample_key.empty() || member->size <= hash::kSmallFileLimit) continue;
    heads.push_back(
        Head{std::hash<std::string_view>()(hash::SampleKeyHead(member->sample_key.view())), static_cast<uint32_t>(i)});
  }
  // Texts are compared only where hashes are equal: nearly always within one head's run.
  std::sort(heads.begin(), heads.end(),
            [&](const Head& a, const Head& b) { return a.hash != b.hash ? a.hash < b.hash : head_of(a) < head_of(b); });
  std::vector<bool> matched(first_pass.size(), false);
  for (std::size_t start = 0, end = 0; start < heads.size(); start = end) {
    end = start + 1;
    while (end < heads.size() && heads[end].hash == heads[start].hash && head_of(heads[end]) == head_of(heads[start]))
      ++end;
    if (end - start < 2) continue;
    for (std::size_t i = start; i < end; ++i) matched[heads[i].member] = true;
  }
  FileList<Head>().swap(heads);
  for (std::size_t i = 0; i < first_pass.size(); ++i) {
    if (!matched[i]) continue;
    DuplicateCandidate* member = first_pass[i];
    members->push_back(member);
    if (items == nullptr) continue;
    const bool has_second_level = member->sample_key.find('|') != std::string_view::npos;
    items->push_back(SampleWorkItem{member->path,
                                    member->size,
                                    has_second_level ? member->sample_key.str() : std::string(),
                                    std::string(hash::SampleKeyHead(member->sample_key.view())),
                                    {}});
  }
}

bool GroupBySampleKey(const Members& first_pass, const CancelTest& cancelled, KeyedGroups* groups) {
  return GroupByText<const SampleKeyText*>(
      first_pass, cancelled,
      [](const DuplicateCandidate& member) -> std::optional<const SampleKeyText*> {
        if (member.sample_key.empty()) return std::nullopt;
        if (member.size > hash::kSmallFileLimit && member.sample_key.find('|') == std::string_view::npos)
          return std::nullopt;
        return &member.sample_key;
      },
      [](const DuplicateCandidate& member) {
        char digits[hash::kSampleHexLength];
        return hash::SampleGroupKey(member.size, member.sample_key.Digits(digits));
      },
      groups);
}

bool GroupByFullHash(const std::string& sample_group_key, const Members& members, const CancelTest& cancelled,
                     KeyedGroups* groups) {
  return GroupByText<std::string_view>(
      members, cancelled,
      [](const DuplicateCandidate& member) -> std::optional<std::string_view> {
        if (member.full_hash.empty()) return std::nullopt;
        return member.full_hash.view();
      },
      [&](const DuplicateCandidate& member) { return hash::HashGroupKey(sample_group_key, member.full_hash); }, groups);
}

}  // namespace sarnovel::duplicate
