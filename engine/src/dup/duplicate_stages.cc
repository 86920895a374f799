#include "engine/src/dup/duplicate_stages.h"

#include <algorithm>
#include <bit>
#include <set>
#include <type_traits>

#include "engine/src/hash/file_sample.h"
#include "engine/src/hash/hash_cache.h"

namespace sarnovel::duplicate {
namespace {

// Bits a sort's bucket numbers have for a list of `n` entries: about one bucket per four entries,
// at most 2^16. Each pass writes its table whole, and a table larger than the list costs more in
// fresh pages than its fewer passes save.
int RadixBits(std::size_t n) { return std::clamp(static_cast<int>(std::bit_width(n)) - 2, 8, 16); }

// Sizes are never negative on a real file; a negative one (a fake) sorts after the others and
// still groups only with its equals.
uint64_t SortSize(const DuplicateCandidate* candidate) { return static_cast<uint64_t>(candidate->size); }

// How a grouping text is hashed and compared: a view as itself, a sample key by its text in
// whatever form it is held.
std::size_t TextHash(std::string_view text) { return std::hash<std::string_view>()(text); }
std::size_t TextHash(const SampleKeyText* key) { return key->TextHash(); }
bool SameText(std::string_view a, std::string_view b) { return a == b; }
bool SameText(const SampleKeyText* a, const SampleKeyText* b) { return *a == *b; }

// Sorts `list` by `key_of` (a number whose set bits all lie in `all_bits`), equal keys kept in
// their order: least significant digit first, each pass stable, digits no key uses skipped. Linear
// in the list (most need two passes).
template <typename KeyOf>
bool SortMembers(Members& list, uint64_t all_bits, KeyOf key_of, const CancelTest& cancelled) {
  Members scratch(list.size());
  const int bits = RadixBits(list.size());
  const std::size_t buckets = std::size_t{1} << bits;
  std::vector<std::size_t> starts(buckets + 1);
  for (int shift = 0; shift < 64 && (all_bits >> shift) != 0; shift += bits) {
    if (cancelled()) return false;
    std::fill(starts.begin(), starts.end(), 0);
    for (const DuplicateCandidate* c : list) ++starts[((key_of(c) >> shift) & (buckets - 1)) + 1];
    for (std::size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
    for (DuplicateCandidate* c : list) scratch[starts[(key_of(c) >> shift) & (buckets - 1)]++] = c;
    list.swap(scratch);
  }
  return true;
}

// Sorts [first, last) by `less` in place: a first scan sorts an entry for nearly every file, and
// a second list of them would add to its peak. One pass moves each entry into its bucket
// (`bucket_of`, below 2^`bits`, never decreasing along `less`) by swaps within the list; a
// bucket then holds a few entries, sorted whole. Linear in the entries, where a comparison sort
// of them all costs several times as much.
// A shorter list (a sample group's members) sorts faster than its buckets are counted.
constexpr std::size_t kBucketsFrom = 4096;

template <typename It, typename BucketOf, typename Less>
void SortInBuckets(It first, It last, int bits, BucketOf bucket_of, Less less) {
  const std::size_t buckets = std::size_t{1} << bits;
  std::vector<uint32_t> starts(buckets + 1);
  for (It it = first; it != last; ++it) ++starts[bucket_of(*it) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t b = 0; b < buckets; ++b) {
    while (next[b] < starts[b + 1]) {
      const std::size_t home = bucket_of(first[next[b]]);
      if (home == b) {
        ++next[b];
      } else {
        std::swap(first[next[b]], first[next[home]++]);
      }
    }
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    if (starts[b + 1] - starts[b] > 1) std::sort(first + starts[b], first + starts[b + 1], less);
  }
}

// Sorts `refs` by their 64-bit `hash`, equal hashes by `member`.
template <typename Ref>
void SortByHash(FileList<Ref>& refs) {
  const auto less = [](const Ref& a, const Ref& b) { return a.hash != b.hash ? a.hash < b.hash : a.member < b.member; };
  if (refs.size() < kBucketsFrom) {
    std::sort(refs.begin(), refs.end(), less);
    return;
  }
  const int bits = RadixBits(refs.size());
  SortInBuckets(
      refs.begin(), refs.end(), bits,
      [bits](const Ref& ref) { return static_cast<std::size_t>(ref.hash >> (64 - bits)); }, less);
}

// One group per distinct (size, text) of the members `text_of` gives a text for; groups of one
// dropped, the rest keyed by `make_key` and sorted by key. Members keep their order within a
// group. The members are sorted by a hash of the text and size (no table of the texts: a first
// scan groups a key of nearly every file), and only a run of equal hashes is split by size and
// text, which sets apart texts whose hashes collide: the members of no group, most of a tree,
// are never read again, and the others only in runs.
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
  // Walk order (the members' order) survives within a run of equal hashes.
  SortByHash(refs);
  if (cancelled()) return false;
  // Only runs of two or more are read again; the rest go first.
  std::size_t kept = 0;
  for (std::size_t start = 0, end = 0; start < refs.size(); start = end) {
    end = start + 1;
    while (end < refs.size() && refs[end].hash == refs[start].hash) ++end;
    if (end - start < 2) continue;
    for (std::size_t i = start; i < end; ++i) refs[kept++] = refs[i];
  }
  refs.resize(kept);
  // The runs lie anywhere in memory: each member, and then a sample key's text held apart from
  // it, is asked for a few refs ahead of its turn, so their reads overlap instead of each waiting
  // on memory in turn. (A whole-file hash lies in the member; its sample key is not read then,
  // as the cache update may be taking it.)
  constexpr std::size_t kMemberAhead = 16, kTextAhead = 8;
  const auto prefetch = [&](std::size_t i) {
    if (i + kMemberAhead < refs.size()) __builtin_prefetch(members[refs[i + kMemberAhead].member]);
    if constexpr (std::is_same_v<Text, const SampleKeyText*>) {
      if (i + kTextAhead < refs.size())
        __builtin_prefetch(members[refs[i + kTextAhead].member]->sample_key.view().data());
    }
  };
  const std::size_t first = groups->size();
  for (std::size_t start = 0, end = 0; start < refs.size(); start = end) {
    if (cancelled()) return false;
    end = start + 1;
    while (end < refs.size() && refs[end].hash == refs[start].hash) ++end;
    for (std::size_t i = start; i < end; ++i) prefetch(i);
    for (std::size_t i = start; i < end; ++i) {
      if (refs[i].member == kTaken) continue;
      const DuplicateCandidate& lead = *members[refs[i].member];
      const Text text = *text_of(lead);
      Members group;
      group.reserve(end - i);
      group.push_back(members[refs[i].member]);
      for (std::size_t j = i + 1; j < end; ++j) {
        if (refs[j].member == kTaken) continue;
        const DuplicateCandidate& other = *members[refs[j].member];
        if (other.size != lead.size || !SameText(*text_of(other), text)) continue;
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

bool GroupBySize(CandidateList& candidates, const CancelTest& cancelled, Members* by_size) {
  by_size->clear();
  by_size->reserve(candidates.size());
  uint64_t all_bits = 0;
  for (auto& candidate : candidates) {
    if (cancelled()) return false;
    by_size->push_back(&candidate);
    all_bits |= SortSize(&candidate);
  }
  // Walk order survives within a size.
  return SortMembers(*by_size, all_bits, SortSize, cancelled);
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
  // By address, as a number: the members of one list of candidates differ in their lowest few
  // dozen bits only, whose top ones make the buckets.
  const auto listed = members->begin() + static_cast<std::ptrdiff_t>(first);
  if (static_cast<std::size_t>(members->end() - listed) < kBucketsFrom) {
    std::sort(listed, members->end(), std::less<DuplicateCandidate*>());
  } else {
    const auto address = [](const DuplicateCandidate* c) { return reinterpret_cast<uintptr_t>(c); };
    const uintptr_t lowest = address(*std::min_element(listed, members->end(), std::less<DuplicateCandidate*>()));
    uint64_t all_bits = 0;
    for (auto it = listed; it != members->end(); ++it) all_bits |= address(*it) - lowest;
    const int bits = RadixBits(static_cast<std::size_t>(members->end() - listed));
    const int shift = std::max(0, static_cast<int>(std::bit_width(all_bits)) - bits);
    SortInBuckets(
        listed, members->end(), bits,
        [&](const DuplicateCandidate* c) { return static_cast<std::size_t>((address(c) - lowest) >> shift); },
        std::less<DuplicateCandidate*>());
  }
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
  // Sorted by hash alone: a run of equal hashes nearly always holds one head, and its texts are
  // sorted only when they are not all equal (a comparison of texts finds their ends first).
  std::sort(heads.begin(), heads.end(), [](const Head& a, const Head& b) { return a.hash < b.hash; });
  std::vector<bool> matched(first_pass.size(), false);
  for (std::size_t start = 0, end = 0; start < heads.size(); start = end) {
    end = start + 1;
    while (end < heads.size() && heads[end].hash == heads[start].hash) ++end;
    if (end - start < 2) continue;
    const std::string_view lead = head_of(heads[start]);
    if (std::any_of(heads.begin() + static_cast<std::ptrdiff_t>(start + 1),
                    heads.begin() + static_cast<std::ptrdiff_t>(end),
                    [&](const Head& h) { return head_of(h) != lead; }))
      std::sort(heads.begin() + static_cast<std::ptrdiff_t>(start), heads.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const Head& a, const Head& b) { return head_of(a) < head_of(b); });
    for (std::size_t run = start, run_end = start; run < end; run = run_end) {
      run_end = run + 1;
      while (run_end < end && head_of(heads[run_end]) == head_of(heads[run])) ++run_end;
      if (run_end - run < 2) continue;
      for (std::size_t i = run; i < run_end; ++i) matched[heads[i].member] = true;
    }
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
  // Mostly every member has one hash: the group is then the sample group, as it stands.
  if (members.size() >= 2 && !members.front()->full_hash.empty() &&
      std::all_of(members.begin() + 1, members.end(), [&](const DuplicateCandidate* m) {
        return m->full_hash.view() == members.front()->full_hash.view();
      })) {
    if (cancelled()) return false;
    groups->push_back(KeyedGroup{hash::HashGroupKey(sample_group_key, members.front()->full_hash), members});
    return !cancelled();
  }
  return GroupByText<std::string_view>(
      members, cancelled,
      [](const DuplicateCandidate& member) -> std::optional<std::string_view> {
        if (member.full_hash.empty()) return std::nullopt;
        return member.full_hash.view();
      },
      [&](const DuplicateCandidate& member) { return hash::HashGroupKey(sample_group_key, member.full_hash); }, groups);
}

}  // namespace sarnovel::duplicate
