/*
 * Runs the duplicate scan's stages on small hand-built candidate lists and checks the paths, keys
 * and work items that come out. No file is read: sizes, times, sample keys and hashes are set
 * directly on the candidates, and file identities come from lambdas. Stage output is a list of
 * pointers into the test's own candidate list, so that list has to stay in place while the results
 * are compared. Several tests feed one stage's result to the next as a scan would, size order
 * first, then the sample passes or the link collapse.
 */
#include "engine/src/dup/duplicate_stages.h"

#include <gtest/gtest.h>

#include "engine/src/hash/cache_contents.h"
#include "engine/src/hash/hash_cache.h"

namespace sarnovel::duplicate {
namespace {

// Never cancels, so a false return from a stage given this test would be a failure, and the
// ASSERT_TRUE around each call guards the output checked after it.
const CancelTest kNever = [] { return false; };

// Builds the list in the order given, which stands for walk order. Each candidate gets the
// modified time 7, so by default all of them could be links of one file, and a cache entry matches
// only if it was recorded with ticks 7. The cache entry starts as kNone, meaning not found.
CandidateList Candidates(std::initializer_list<std::pair<const char16_t*, int64_t>> files) {
  CandidateList out;
  for (const auto& [path, size] : files)
    out.push_back(DuplicateCandidate{path, 1, false, {}, size, 7, 0, {}, {}, hash::DuplicateHashCache::kNone});
  return out;
}

// Copies the paths out in list order, so that a comparison checks order as well as membership.
std::vector<std::u16string> Paths(const Members& members) {
  std::vector<std::u16string> out;
  for (const auto* m : members) out.push_back(m->path.str());
  return out;
}

TEST(DuplicateStages, GroupsKeepWalkOrderAndHardLinksCollapseToTheFirstPath) {
  auto candidates = Candidates({{u"/b", 5}, {u"/a", 5}, {u"/link-of-b", 5}, {u"/c", 9}, {u"/unreadable", 5}});
  Members by_size;
  ASSERT_TRUE(GroupBySize(candidates, kNever, &by_size));
  EXPECT_EQ(Paths(by_size), (std::vector<std::u16string>{u"/b", u"/a", u"/link-of-b", u"/unreadable", u"/c"}));
  // The four files of size 5 sort before the single one of size 9, so the size groups are split at
  // index 4.
  Members fives(by_size.begin(), by_size.begin() + 4), nines(by_size.begin() + 4, by_size.end());

  // /b and /link-of-b share the identity {1, 100}, while /a has {1, 200}. An identity that can't
  // be read is nullopt, and such a member must be kept, since nothing shows that it is a link of
  // another.
  const IdentityOf identity = [](const std::u16string& path) -> std::optional<FileIdentity> {
    if (path == u"/unreadable") return std::nullopt;
    if (path == u"/link-of-b") return FileIdentity{1, 100};
    return FileIdentity{1, path == u"/b" ? 100u : 200u};
  };
  ASSERT_TRUE(CollapseHardLinks(fives, identity, kNever));
  // A group of one has no two equal times, so it returns unchanged before any lookup.
  ASSERT_TRUE(CollapseHardLinks(nines, identity, kNever));
  EXPECT_EQ(Paths(fives), (std::vector<std::u16string>{u"/b", u"/a", u"/unreadable"}));
  EXPECT_EQ(Paths(nines), (std::vector<std::u16string>{u"/c"}));
}

TEST(DuplicateStages, SizeOrderSpansEveryDigitAndGroupKeysSortAsText) {
  // Sizes that differ only above the low 16 bits, and one past 32 bits, must still sort apart;
  // equal sizes keep walk order.
  auto candidates = Candidates({{u"/big", int64_t{1} << 40},
                                {u"/a65541", 65541},
                                {u"/a5", 5},
                                {u"/b65541", 65541},
                                {u"/b5", 5},
                                {u"/c10", 10},
                                {u"/d9", 9},
                                {u"/e10", 10},
                                {u"/f9", 9}});
  // Nine entries give the smallest digit, 8 bits. 65541 is 0x10005, so its lowest byte equals that
  // of size 5 and only the pass at shift 16 sets them apart. 2^40 needs the pass at shift 40, the
  // sixth and last.
  Members by_size;
  ASSERT_TRUE(GroupBySize(candidates, kNever, &by_size));
  EXPECT_EQ(Paths(by_size), (std::vector<std::u16string>{u"/a5", u"/b5", u"/d9", u"/f9", u"/c10", u"/e10", u"/a65541",
                                                         u"/b65541", u"/big"}));
  // All sizes share one key text, so only the size can keep the groups apart. The '|' is needed
  // because a member over 150 bytes without a second level is left out, which would lose the 65541
  // group. /big has no partner of its size and forms no group.
  for (auto& candidate : candidates) candidate.sample_key = "k|k";
  KeyedGroups groups;
  ASSERT_TRUE(GroupBySampleKey(by_size, kNever, &groups));
  std::vector<std::string> keys;
  for (const auto& group : groups) keys.push_back(group.key);
  // Reported in the keys' text order, so "10 k|k" comes before "9 k|k".
  EXPECT_EQ(keys, (std::vector<std::string>{"10 k|k", "5 k|k", "65541 k|k", "9 k|k"}));
}

TEST(DuplicateStages, FilesWithDifferentTimesAreNeverLookedUp) {
  auto candidates = Candidates({{u"/a", 5}, {u"/b", 5}, {u"/c", 5}});
  // The times are now 7, 8 and 9. With no two alike, the collapse returns before it asks for an
  // identity.
  candidates[1].modified = 8;
  candidates[2].modified = 9;
  Members members{&candidates[0], &candidates[1], &candidates[2]};
  int lookups = 0;
  const IdentityOf identity = [&](const std::u16string&) -> std::optional<FileIdentity> {
    ++lookups;
    return FileIdentity{1, 1};  // would collapse everything if it were asked
  };
  ASSERT_TRUE(CollapseHardLinks(members, identity, kNever));
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(members.size(), 3u);
  candidates[2].modified = 7;  // now /a and /c may be links of one file
  ASSERT_TRUE(CollapseHardLinks(members, identity, kNever));
  // One shared time is enough to have the whole group looked up, /b with its unique time included,
  // hence three lookups rather than two. As the lambda gives one identity to all, only the first
  // path remains.
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(Paths(members), (std::vector<std::u16string>{u"/a"}));
}

TEST(DuplicateStages, FirstPassTakesSizeGroupsOfTwoAndCachedKeysThatStillMatch) {
  auto candidates = Candidates({{u"/x", 200}, {u"/y", 200}, {u"/alone", 300}, {u"/z", 200}});
  const std::string key = "0123abcd|4567cdef", stale = "ffff0000";
  hash::DuplicateHashCache recorded;
  // An entry counts as unchanged when both size and ticks agree with the candidate. /x agrees on
  // 200 and 7, /y differs in ticks (8) and /z in size (201), so each mismatch is tested alone.
  recorded.Record(hash::DuplicateHashCache::kNone, u"/x", hash::CachedHashEntry{200, 7, 1, key, "01234567"});
  recorded.Record(hash::DuplicateHashCache::kNone, u"/y", hash::CachedHashEntry{200, 8, 1, stale, ""});  // other ticks
  recorded.Record(hash::DuplicateHashCache::kNone, u"/z", hash::CachedHashEntry{201, 7, 1, stale, ""});  // other size
  const hash::DuplicateHashCache cache = hash::testing::Saved(recorded, 1);
  Members by_size;
  ASSERT_TRUE(GroupBySize(candidates, kNever, &by_size));
  Members members;
  std::vector<SampleWorkItem> items;
  // Without `item_members` each listed member gets an item, and a matching cached key is copied
  // into it. /alone has no partner of its size and is not listed.
  ASSERT_TRUE(BuildFirstPass(by_size, &cache, kNever, &members, &items));
  EXPECT_EQ(Paths(members), (std::vector<std::u16string>{u"/x", u"/y", u"/z"}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].key, key);
  EXPECT_EQ(items[1].key, "");
  EXPECT_EQ(items[2].key, "");

  // Keys left where the cache holds them: the matching member is keyed and gets no item.
  auto fresh = Candidates({{u"/x", 200}, {u"/y", 200}, {u"/alone", 300}, {u"/z", 200}});
  // GroupBySize clears `by_size` first, so it now points into `fresh`, whose sample keys are still
  // empty.
  ASSERT_TRUE(GroupBySize(fresh, kNever, &by_size));
  // BuildFirstPass appends to its output lists, so the second call is given new ones.
  Members all, item_members;
  std::vector<SampleWorkItem> open_items;
  ASSERT_TRUE(BuildFirstPass(by_size, &cache, kNever, &all, &open_items, &item_members));
  EXPECT_EQ(Paths(all), (std::vector<std::u16string>{u"/x", u"/y", u"/z"}));
  EXPECT_EQ(Paths(item_members), (std::vector<std::u16string>{u"/y", u"/z"}));
  ASSERT_EQ(open_items.size(), 2u);
  EXPECT_EQ(open_items[0].path, u"/y");
  EXPECT_EQ(open_items[1].key, "");
  // The key is a view of text held by `cache`, which therefore has to outlive this check.
  EXPECT_EQ(fresh[0].sample_key.view(), key);
  EXPECT_TRUE(fresh[1].sample_key.empty());
}

TEST(DuplicateStages, FirstPassListsSizeGroupsInWalkOrderAndLooksEachMemberUp) {
  // Two size groups interleaved in the walk: the lists follow the walk, not the sizes, and every
  // member keeps the entry its lookup found, matching or not.
  auto candidates = Candidates({{u"/a", 300}, {u"/b", 200}, {u"/alone", 400}, {u"/c", 300}, {u"/d", 200}});
  const std::string key = "0123abcd|4567cdef";
  hash::DuplicateHashCache recorded;
  recorded.Record(hash::DuplicateHashCache::kNone, u"/c", hash::CachedHashEntry{300, 7, 1, key, ""});
  recorded.Record(hash::DuplicateHashCache::kNone, u"/d", hash::CachedHashEntry{200, 9, 1, key, ""});  // other ticks
  const hash::DuplicateHashCache cache = hash::testing::Saved(recorded, 1);
  Members by_size;
  ASSERT_TRUE(GroupBySize(candidates, kNever, &by_size));
  Members all, item_members;
  // `by_size` holds /b, /d, /a, /c, /alone here, and the stage restores walk order by sorting the
  // members by address. With null `items` only the members are listed.
  ASSERT_TRUE(BuildFirstPass(by_size, &cache, kNever, &all, nullptr, &item_members));
  EXPECT_EQ(Paths(all), (std::vector<std::u16string>{u"/a", u"/b", u"/c", u"/d"}));
  EXPECT_EQ(Paths(item_members), (std::vector<std::u16string>{u"/a", u"/b", u"/d"}));
  EXPECT_EQ(candidates[3].sample_key.view(), key);
  EXPECT_NE(candidates[3].cache_entry, hash::DuplicateHashCache::kNone);
  EXPECT_NE(candidates[4].cache_entry, hash::DuplicateHashCache::kNone);  // found, though stale
  EXPECT_TRUE(candidates[4].sample_key.empty());
  EXPECT_EQ(candidates[2].cache_entry, hash::DuplicateHashCache::kNone);  // never a candidate

  Members listed;
  std::vector<SampleWorkItem> items;
  // The same candidates without `item_members`: /c now gets an item too, prefilled from the cache,
  // while the stale entry of /d leaves its key empty.
  ASSERT_TRUE(BuildFirstPass(by_size, &cache, kNever, &listed, &items));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].path, u"/c");
  EXPECT_EQ(items[2].key, key);
  EXPECT_EQ(items[3].key, "");
}

TEST(DuplicateStages, SecondPassAndSampleGroupsFollowTheKeyLevels) {
  auto candidates = Candidates({{u"/a", 5000},
                                {u"/b", 5000},
                                {u"/c", 6000},
                                {u"/d", 6000},
                                {u"/e", 5000},
                                {u"/s1", 100},
                                {u"/s2", 100},
                                {u"/failed", 5000}});
  // One key per candidate, by index. "h1" is a first level alone, "h1|t9" holds both levels, and
  // the empty text stands for a file without a key.
  const char* keys[] = {"h1", "h1", "h1", "h1|t9", "h2", "small", "small", ""};
  Members first;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    candidates[i].sample_key = keys[i];
    first.push_back(&candidates[i]);
  }
  Members second;
  std::vector<SampleWorkItem> items;
  // Heads are matched across sizes, so /a and /b (5000 bytes) join /c and /d (6000 bytes). /e is
  // alone with "h2", and /s1 and /s2 are left out at 100 bytes although their keys agree.
  BuildSecondPass(first, &second, &items);
  // Only the first-level group "h1" has two members over 150 bytes; a cached two-level key is kept.
  EXPECT_EQ(Paths(second), (std::vector<std::u16string>{u"/a", u"/b", u"/c", u"/d"}));
  EXPECT_EQ(items[3].key, "h1|t9");
  EXPECT_EQ(items[0].prefix, "h1");

  // Sets by hand the two-level keys that grouping needs for files over 150 bytes; /e keeps its
  // first level alone.
  candidates[0].sample_key = candidates[1].sample_key = "h1|t1";
  candidates[2].sample_key = "h1|t9";
  KeyedGroups groups;
  ASSERT_TRUE(GroupBySampleKey(first, kNever, &groups));
  // /e's head matched nobody; /failed has no key; sizes lead the key, compared as text.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].key, "100 small");
  EXPECT_EQ(Paths(groups[0].members), (std::vector<std::u16string>{u"/s1", u"/s2"}));
  EXPECT_EQ(groups[1].key, "5000 h1|t1");
  EXPECT_EQ(Paths(groups[1].members), (std::vector<std::u16string>{u"/a", u"/b"}));
  EXPECT_EQ(groups[2].key, "6000 h1|t9");
  EXPECT_EQ(Paths(groups[2].members), (std::vector<std::u16string>{u"/c", u"/d"}));
}

// A sample group splits by whole-file hash; members without one are left out, walk order kept.
TEST(DuplicateStages, HashGroupsSplitTheSampleGroupByWholeHash) {
  // One input row and the groups expected from it, in key order.
  struct Case {
    const char* name;
    std::vector<const char*> hashes;  // of /0, /1, ... in walk order; "" for none
    std::vector<std::pair<std::string, std::vector<std::u16string>>> groups;
  };
  const Case cases[] = {
      {"one hash", {"aa", "aa", "aa"}, {{"9 k aa", {u"/0", u"/1", u"/2"}}}},
      {"one without a hash", {"aa", "", "aa"}, {{"9 k aa", {u"/0", u"/2"}}}},
      {"the first without a hash", {"", "aa", "aa"}, {{"9 k aa", {u"/1", u"/2"}}}},
      {"two hashes, in key order", {"bb", "aa", "bb", "aa"}, {{"9 k aa", {u"/1", u"/3"}}, {"9 k bb", {u"/0", u"/2"}}}},
      {"no two alike", {"aa", "bb"}, {}},
      {"none hashed", {"", ""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateList candidates;
    for (std::size_t i = 0; i < c.hashes.size(); ++i) {
      // Takes a ready-made candidate of size 9 as a template, then gives it its own path and hash.
      candidates.push_back(Candidates({{u"/", 9}}).front());
      candidates.back().path = u"/" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      candidates.back().full_hash = c.hashes[i];
    }
    Members members;
    // Addresses are taken only once the list has stopped growing, as adding a candidate could move
    // the earlier ones.
    for (auto& candidate : candidates) members.push_back(&candidate);
    KeyedGroups groups;
    // When the members all have the same hash, the sample group is taken over as it stands; a
    // missing or differing hash sends the rows through the general grouping. Both ways must give
    // the same form of key, "9 k" followed by the hash.
    ASSERT_TRUE(GroupByFullHash("9 k", members, kNever, &groups));
    std::vector<std::pair<std::string, std::vector<std::u16string>>> got;
    for (const auto& group : groups) got.emplace_back(group.key, Paths(group.members));
    EXPECT_EQ(got, c.groups);
  }
}

TEST(DuplicateStages, EveryStageStopsOnCancel) {
  auto candidates = Candidates({{u"/a", 5}, {u"/b", 5}});
  const CancelTest always = [] { return true; };
  Members by_size;
  EXPECT_FALSE(GroupBySize(candidates, always, &by_size));
  // Repeats the call without cancelling, because the cancelled one left `by_size` incomplete and
  // the later stages need real input.
  ASSERT_TRUE(GroupBySize(candidates, kNever, &by_size));
  KeyedGroups groups{{"5", by_size}};
  EXPECT_FALSE(CollapseHardLinks(
      groups, [](const std::u16string&) { return FileIdentity{}; }, always));
  Members members;
  std::vector<SampleWorkItem> items;
  EXPECT_FALSE(BuildFirstPass(by_size, nullptr, always, &members, &items));
  KeyedGroups out;
  candidates[0].sample_key = "k";
  EXPECT_FALSE(GroupBySampleKey(by_size, always, &out));
  // No member has a full hash, so the shortcut for one common hash is passed over and the general
  // grouping stops at its first member.
  EXPECT_FALSE(GroupByFullHash("5 k", by_size, always, &out));
}

}  // namespace
}  // namespace sarnovel::duplicate
