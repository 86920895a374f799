// The duplicate scan's pure stages, from groups to groups. Each keeps members in walk order,
// tests `cancelled` before every candidate, group or member it visits and returns false as
// soon as it is true (its output is then incomplete and must not be used).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/dup/duplicate_candidate.h"
#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/work_items.h"

namespace sarnovel::duplicate {

using CancelTest = std::function<bool()>;
using IdentityOf = std::function<std::optional<FileIdentity>(const std::u16string& path)>;

// A group of members and the key it is reported under.
struct KeyedGroup {
  std::string key;
  Members members;
};
// Groups of at least two members, in key order (bytes as unsigned values).
using KeyedGroups = FileList<KeyedGroup>;

// Every candidate in ascending size, walk order kept within a size: a size group is a run of
// equal sizes. Linear in the candidates (a radix sort on the sizes).
bool GroupBySize(CandidateList& candidates, const CancelTest& cancelled, Members* by_size);

// Keeps only the first path (walk order) of each file within a group: hard links are one file,
// and removing another link of it frees nothing. Only members that share a last-write time can
// be links of one file; their known identity is used, else it is looked up (and kept). A path
// whose identity cannot be read stays.
bool CollapseHardLinks(Members& members, const IdentityOf& identity_of, const CancelTest& cancelled);

// The same for every group.
bool CollapseHardLinks(KeyedGroups& groups, const IdentityOf& identity_of, const CancelTest& cancelled);

// First sample pass input: every member of every size group of at least 2 (runs of `by_size`),
// appended to `members` in walk order (the candidates' order in memory), with its cache entry
// looked up once and kept on the candidate, and the cached sample key prefilled when the entry
// still matches; `items` follow the members' order.
// `cache` may be null. With `item_members`, a member whose entry still matches instead gets a
// view of the cache's key (no copy, valid until the cache is saved) and no item, and
// `item_members` lists the member of each item, in walk order; `items` may then be null, and
// only the members are listed.
bool BuildFirstPass(const Members& by_size, const hash::DuplicateHashCache* cache, const CancelTest& cancelled,
                    Members* members, std::vector<SampleWorkItem>* items, Members* item_members = nullptr);

// Groups by the first level of the sample key (members without one left out), then builds the
// second pass over every first-level group of at least 2 whose first member is over 150 bytes.
// A member whose key already holds both levels (from the cache) is prefilled. `items` may be
// null: only the members are listed.
void BuildSecondPass(const Members& first_pass, Members* members, std::vector<SampleWorkItem>* items);

// Sample groups of at least two members keyed by the sample group key ("<size> <sample key>").
// Members without a key, and members over 150 bytes whose key has no second level (their head
// matched nobody), are left out. Linear in the members, plus sorting the groups.
bool GroupBySampleKey(const Members& first_pass, const CancelTest& cancelled, KeyedGroups* groups);

// Hash groups of at least two members of one sample group, keyed by "<sample group key> <full
// hash>"; members without a full hash are left out.
bool GroupByFullHash(const std::string& sample_group_key, const Members& members, const CancelTest& cancelled,
                     KeyedGroups* groups);

}  // namespace sarnovel::duplicate
