/*
 * Checks how contacts are scored, ranked and kept in step with a followed list, using a fake
 * helper in place of storage and server. The cache asks the helper for relations and sends it list
 * queries and record writes; the fake records these calls, and the tests then play the server by
 * feeding answers back under the query's id. Ids are numbered in sending order, so a test has to
 * know which queries a step sends before it can answer the right one. The weight formula is tested
 * first on its own, since the expected ranking and trimming orders follow from it.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger_store/contact_weight.h"
#include "messenger_store/msg_contact_cache.h"

namespace store_test {
namespace {

using namespace ns_kelu_messager;
using Jids = std::vector<Hux::CStringW>;

Hux::CStringW Jid(int i) { return Hux::CStringW(u"c") + Hux::IntToStringW(i) + u"@chat.test"; }

// Half-open: JidRange(100, 110) gives ten contacts, 100 to 109.
Jids JidRange(int from, int to) {
  Jids out;
  for (int i = from; i < to; ++i) out.push_back(Jid(i));
  return out;
}

// Sets just the listed places. The expected weights need the others to be zero: one direct message
// each way must come to exactly 600.
ContactWeightRecord Record(std::initializer_list<std::pair<int, uint32_t>> values) {
  ContactWeightRecord record;
  for (const auto& [place, value] : values) record.fields[place] = value;
  return record;
}

// Holds the record by value, so a later change to the cache's entry does not alter what an earlier
// write is seen to have contained.
struct Write {
  Hux::CStringW jid;
  ContactWeightRecord record;
  int32_t isNew;
  int32_t deferred;
};

// Answers from the public fields, which a test sets before or between calls, and records the calls
// for later checks.
class FakeHelper : public IMSGContactCacheHelper {
 public:
  // A contact counts as outside the groups unless listed in inside, so by default a refresh has
  // something to add. An empty id is not outside.
  int32_t IsOutsideContactGroups(const Hux::CStringW& jid) override { return !jid.IsEmpty() && !inside.count(jid); }
  int32_t RequestContactVCards(const ContactListQuery& query, Hux::CStringW& requestId) override {
    // Recorded before the refusal check, so a refused query also shows up in queries and uses up a
    // number. The id therefore matches the position: queries[2] is q3 whatever happened to the
    // ones before it.
    queries.push_back(query);
    if (code != 0) return code;
    requestId = Hux::CStringW(u"q") + Hux::IntToStringW(static_cast<int>(queries.size()));
    return 0;
  }
  // Uses the fixed id "d", apart from the numbered ones, and sets it even when a refusal code is
  // returned.
  int32_t RequestContactVCards2(const std::vector<Hux::CStringW>& jids, Hux::CStringW& requestId) override {
    details.push_back(jids);
    requestId = u"d";
    return code;
  }
  // Returns 0 for an empty or unknown contact. A known contact without an entry in relations gives
  // 1 and leaves the record as it came in. Each call is counted, so a test can prove that no read
  // took place.
  int32_t GetContactRelation(const Hux::CStringW& jid, ContactWeightRecord& record) override {
    ++relationReads;
    if (jid.IsEmpty() || unknown.count(jid)) return 0;
    auto it = relations.find(jid);
    // Copies just the three relation fields. Copying the whole record would overwrite the message
    // counters that must survive a second read of the relation.
    if (it != relations.end())
      for (int place : {kWeightInContactGroup, kWeightInDirectoryGroup, kWeightSharedGroups})
        record.fields[place] = it->second.fields[place];
    return 1;
  }
  void SaveContactSetChange(const ContactSetChange& change) override { changes.push_back(change); }
  void SaveContactRecord(const Hux::CStringW& jid, const ContactWeightRecord& record, int32_t isNew,
                         int32_t deferred) override {
    writes.push_back({jid, record, isNew, deferred});
  }
  // The id of the last query sent.
  Hux::CStringW LastId() const { return Hux::CStringW(u"q") + Hux::IntToStringW(static_cast<int>(queries.size())); }

  // Contacts in inside need no following; contacts in unknown have no relation to read, so the
  // cache makes no entry for them.
  std::set<Hux::CStringW> inside, unknown;
  std::map<Hux::CStringW, ContactWeightRecord> relations;
  std::vector<ContactListQuery> queries;
  std::vector<Jids> details;
  std::vector<ContactSetChange> changes;
  std::vector<Write> writes;
  int relationReads = 0;
  // Any value but 0 makes both request methods refuse with that code until it is set back.
  int32_t code = 0;
};

class ContactCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { cache.SetHelper(&helper); }
  // A missing entry gives 0xFFFFFFFF, which keeps it apart from an entry whose weight is 0.
  uint32_t WeightOf(const Hux::CStringW& jid) const {
    const ContactWeight* entry = cache.FindWeight(jid);
    return entry ? entry->weight : 0xFFFFFFFFu;
  }
  // Declared before the cache so that it is destroyed after it; the cache is given a pointer to
  // it.
  FakeHelper helper;
  CMSGContactCache cache;
};

TEST(ContactWeight, TieredCountsAndFormula) {
  struct Tier {
    uint32_t a, b, c, d, expected;
  };
  // The first ten count b each, the 11th to the 100th c each, and the rest d each. For 101 with
  // 300, 30 and 10 that is 3000 + 2700 + 10 = 5710. The rows sit on both sides of each step.
  const Tier tiers[] = {
      {0, 300, 30, 10, 0},      {9, 300, 30, 10, 2700},   {10, 300, 30, 10, 3000},
      {100, 300, 30, 10, 5700}, {101, 300, 30, 10, 5710}, {9, 100, 10, 10, 900},
      {10, 100, 10, 10, 1000},  {100, 100, 10, 10, 1900}, {101, 100, 10, 10, 1910},
  };
  for (const Tier& t : tiers) EXPECT_EQ(TieredCount(t.a, t.b, t.c, t.d), t.expected) << t.a << " " << t.b;

  struct Case {
    ContactWeightRecord record;
    uint32_t weight;
  };
  // Twelve sent directly give 10 * 300 + 2 * 30 = 3060. Being in a contact group is a yes or no,
  // so 7 weighs the same 15000 as 1, and two shared groups add 2 * 1500. Three refresh and two
  // profile events give 3 * 500 + 2 * 1000 = 3500.
  const Case cases[] = {
      {Record({{kWeightSentDirect, 1}, {kWeightReceivedDirect, 1}}), 600},
      {Record({{kWeightSentDirect, 12}}), 3060},
      {Record({{kWeightReceivedGroup, 150}}), 2400},
      {Record({{kWeightSentGroup, 150}}), 2400},
      {Record({{kWeightReceivedDirect, 101}}), 5710},
      {Record({{kWeightInContactGroup, 1}}), 15000},
      {Record({{kWeightInContactGroup, 7}, {kWeightSharedGroups, 2}}), 18000},
      {Record({{kWeightInDirectoryGroup, 1}}), 8000},
      {Record({{kWeightRefreshEvents, 3}, {kWeightProfileEvents, 2}}), 3500},
      // Neither the stale mark nor the reserved counter weighs anything.
      {Record({{kWeightStale, 1}, {kWeightReserved, 99}}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ComputeContactWeight(c.record), c.weight);
}

// Contacts 1, 3 and 4 weigh 300 each, 2 weighs 15000, and 5 gets 8000 from the relation read
// during ranking. The tie therefore has to come out in input order: 3, 1, 4.
TEST_F(ContactCacheTest, RankingIsByWeightAndStableForEqualWeights) {
  cache.LoadWeights({{Jid(1), Record({{kWeightSentDirect, 1}})},
                     {Jid(2), Record({{kWeightInContactGroup, 1}})},
                     {Jid(3), Record({{kWeightSentDirect, 1}})},
                     {Jid(4), Record({{kWeightReceivedDirect, 1}})}});
  helper.unknown.insert(Jid(9));
  helper.relations[Jid(5)] = Record({{kWeightInDirectoryGroup, 1}});
  // The old contents must be replaced, not appended to. The empty id in the input ends up in
  // neither list.
  Jids ranked{u"stale"}, unranked{u"stale"};
  cache.RankContacts({Jid(3), Jid(9), Jid(1), u"", Jid(5), Jid(4), Jid(2)}, ranked, unranked);
  EXPECT_EQ(ranked, (Jids{Jid(2), Jid(5), Jid(3), Jid(1), Jid(4)}));
  EXPECT_EQ(unranked, (Jids{Jid(9)}));
  // The contact new to the cache was written at once as a new record.
  ASSERT_EQ(helper.writes.size(), 1u);
  EXPECT_EQ(helper.writes[0].jid, Jid(5));
  EXPECT_EQ(helper.writes[0].isNew, 1);
  EXPECT_EQ(helper.writes[0].deferred, 0);

  // Reversed input: equal weights keep the new input order.
  cache.RankContacts({Jid(4), Jid(1), Jid(3)}, ranked, unranked);
  EXPECT_EQ(ranked, (Jids{Jid(4), Jid(1), Jid(3)}));
  EXPECT_TRUE(unranked.empty());

  // A list ranked into itself, or whose unranked part goes back into it.
  Jids list{Jid(1), Jid(9), Jid(2)};
  // Here input and output are the same vector, so clearing the output before the input has been
  // read would lose the contacts.
  cache.RankContacts(list, list, unranked);
  EXPECT_EQ(list, (Jids{Jid(2), Jid(1)}));
  EXPECT_EQ(unranked, (Jids{Jid(9)}));
  list = {Jid(9), Jid(2)};
  cache.RankContacts(list, ranked, list);
  EXPECT_EQ(ranked, (Jids{Jid(2)}));
  EXPECT_EQ(list, (Jids{Jid(9)}));

  // Without a helper the outputs are not even cleared: ranked still holds contact 2 from the call
  // before.
  CMSGContactCache noHelper;
  noHelper.RankContacts({Jid(1)}, ranked, unranked);
  EXPECT_EQ(ranked, (Jids{Jid(2)}));  // left as it was
}

TEST_F(ContactCacheTest, LeavingAGroupMarksStaleAndTheNextRankingReadsTheRelationAgain) {
  cache.LoadWeights({{Jid(1), Record({{kWeightInContactGroup, 1}, {kWeightSentDirect, 2}})}});
  // Loading again does not replace an entry.
  cache.LoadWeights({{Jid(1), Record({})}});
  EXPECT_EQ(WeightOf(Jid(1)), 15600u);

  // Leaving only sets the stale mark and writes it. The weight stays at 15000 + 2 * 300 = 15600
  // until a ranking reads the relation again.
  cache.OnContactGroupMembershipChanged(Jid(1), 2);
  EXPECT_EQ(WeightOf(Jid(1)), 15600u);
  ASSERT_EQ(helper.writes.size(), 1u);
  EXPECT_EQ(helper.writes[0].record.fields[kWeightStale], 1u);
  EXPECT_EQ(helper.writes[0].deferred, 0);

  // The contact now just shares one group, so the second read must drop the 15000 and give 1500,
  // plus 600 for the two sent messages.
  helper.relations[Jid(1)] = Record({{kWeightSharedGroups, 1}});
  Jids ranked, unranked;
  cache.RankContacts({Jid(1)}, ranked, unranked);
  const ContactWeight* entry = cache.FindWeight(Jid(1));
  EXPECT_EQ(entry->record.fields[kWeightStale], 0u);
  EXPECT_EQ(entry->record.fields[kWeightInContactGroup], 0u);
  EXPECT_EQ(entry->record.fields[kWeightSentDirect], 2u);  // counters kept
  EXPECT_EQ(entry->weight, 1500u + 600u);
  ASSERT_EQ(helper.writes.size(), 2u);
  // The entry was already there, so reading its relation again is written as an update.
  EXPECT_EQ(helper.writes[1].isNew, 0);

  // A fresh entry is not re-read.
  helper.relationReads = 0;
  cache.RankContacts({Jid(1)}, ranked, unranked);
  EXPECT_EQ(helper.relationReads, 0);
}

// Change code 1 means joined and 2 means left. Joining updates the weight at once, while leaving a
// contact or directory group only marks the entry stale. Shared groups are counted up and down
// directly.
TEST_F(ContactCacheTest, RelationEvents) {
  cache.LoadWeights({{Jid(1), Record({})}, {Jid(2), Record({{kWeightInDirectoryGroup, 1}})}});
  cache.OnContactGroupMembershipChanged(Jid(1), 1);
  EXPECT_EQ(WeightOf(Jid(1)), 15000u);
  cache.OnContactGroupMembershipChanged(Jid(1), 1);  // already set, not stale: no write
  cache.OnDirectoryMembershipChanged(Jid(1), 2);     // clear flag: nothing
  EXPECT_EQ(helper.writes.size(), 1u);

  cache.OnDirectoryMembershipChanged(Jid(2), 2);
  EXPECT_EQ(cache.FindWeight(Jid(2))->record.fields[kWeightStale], 1u);
  EXPECT_EQ(WeightOf(Jid(2)), 8000u);

  cache.OnSharedGroupChanged(Jid(1), 2);  // never below 0
  EXPECT_EQ(cache.FindWeight(Jid(1))->record.fields[kWeightSharedGroups], 0u);
  cache.OnSharedGroupChanged(Jid(1), 1);
  cache.OnSharedGroupChanged(Jid(1), 1);
  cache.OnSharedGroupChanged(Jid(1), 2);
  EXPECT_EQ(WeightOf(Jid(1)), 16500u);
  // One write for joining, one for the directory's stale mark and four for the shared group
  // changes. The change that stayed at 0 is among the four, so it is written too. The final weight
  // is 15000 + 1500, for one group left of two joined and one left.
  EXPECT_EQ(helper.writes.size(), 6u);

  // Contacts without an entry are left alone.
  cache.OnContactGroupMembershipChanged(Jid(7), 1);
  cache.OnSharedGroupChanged(Jid(7), 1);
  EXPECT_EQ(cache.FindWeight(Jid(7)), nullptr);
  // These events work on what the cache holds and do not ask the helper for relations.
  EXPECT_EQ(helper.relationReads, 0);
}

TEST_F(ContactCacheTest, MessagesAndInteractionsAreCountedAndWrittenDeferred) {
  struct Case {
    int32_t incoming, inGroup;
    int place;
  };
  const Case cases[] = {
      {0, 0, kWeightSentDirect}, {1, 0, kWeightReceivedDirect}, {0, 1, kWeightSentGroup}, {1, 1, kWeightReceivedGroup}};
  for (const Case& c : cases) {
    // Each case needs its own helper and cache; with a shared one the entry would exist from the
    // second case on and isNew would be 0.
    FakeHelper h;
    CMSGContactCache counting;
    counting.SetHelper(&h);
    h.relations[Jid(1)] = Record({{kWeightInContactGroup, 1}});
    // The first call makes the entry, relation included, and writes it as new. The second finds it
    // and only counts, so its write can be deferred.
    counting.OnMessageExchanged(Jid(1), c.incoming, c.inGroup);
    counting.OnMessageExchanged(Jid(1), c.incoming, c.inGroup);
    const ContactWeight* entry = counting.FindWeight(Jid(1));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->record.fields[c.place], 2u) << c.place;
    EXPECT_EQ(entry->weight, ComputeContactWeight(entry->record));
    EXPECT_EQ(entry->record.fields[kWeightInContactGroup], 1u);
    ASSERT_EQ(h.writes.size(), 2u);
    EXPECT_EQ(h.writes[0].isNew, 1);
    EXPECT_EQ(h.writes[1].isNew, 0);
    EXPECT_EQ(h.writes[1].deferred, 1);
  }

  // Codes 1 and 2 add 500 and 1000; code 5 adds nothing, which leaves 1500.
  cache.OnContactInteraction(Jid(2), 1);
  cache.OnContactInteraction(Jid(2), 2);
  cache.OnContactInteraction(Jid(2), 5);
  EXPECT_EQ(WeightOf(Jid(2)), 1500u);

  // The helper knows nothing of the contact: nothing is counted or written.
  helper.unknown.insert(Jid(3));
  // Drops the writes made for contact 2, so the check below sees only those for the unknown one.
  helper.writes.clear();
  cache.OnMessageExchanged(Jid(3), 1, 0);
  cache.OnContactInteraction(Jid(3), 2);
  EXPECT_EQ(cache.FindWeight(Jid(3)), nullptr);
  EXPECT_TRUE(helper.writes.empty());
}

// A chat keeps where its peer's entry is; the entry is counted through it only in the cache, and the cache's life
// between drops of entries, that gave it.
TEST_F(ContactCacheTest, AKeptEntryCountsOnlyWhereItWasFound) {
  helper.relations[Jid(1)] = Record({{kWeightInContactGroup, 1}});
  // Starts empty; the first count fills it in and later counts may go straight to the entry.
  ContactWeightHint hint;
  EXPECT_EQ(cache.CountMessageExchanged(Jid(1), 1, 0, hint), 1);
  EXPECT_EQ(cache.CountMessageExchanged(Jid(1), 0, 0, hint), 1);
  const ContactWeight* entry = cache.FindWeight(Jid(1));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(hint.entry, entry);
  EXPECT_EQ(entry->record.fields[kWeightReceivedDirect], 1u);
  EXPECT_EQ(entry->record.fields[kWeightSentDirect], 1u);
  EXPECT_EQ(entry->weight, ComputeContactWeight(entry->record));
  ASSERT_EQ(helper.writes.size(), 2u);
  EXPECT_EQ(helper.writes[1].isNew, 0);
  // Two counts, one read: the relation is fetched when the entry is made, not on each message.
  EXPECT_EQ(helper.relationReads, 1);
  // Growth of the table moves no entry.
  for (int i = 2; i < 300; ++i) cache.OnMessageExchanged(Jid(i), 1, 0);
  EXPECT_EQ(cache.CountMessageExchanged(Jid(1), 1, 0, hint), 1);
  EXPECT_EQ(cache.FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 2u);

  // Without a helper nothing is counted, kept entry or not.
  cache.SetHelper(nullptr);
  EXPECT_EQ(cache.CountMessageExchanged(Jid(1), 1, 0, hint), 0);
  EXPECT_EQ(cache.FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 2u);
  cache.SetHelper(&helper);

  // A reload drops every entry: the next count makes the entry again.
  cache.Clear();
  helper.writes.clear();
  EXPECT_EQ(cache.CountMessageExchanged(Jid(1), 1, 0, hint), 1);
  ASSERT_NE(cache.FindWeight(Jid(1)), nullptr);
  // 1 and not 3: the earlier counts went with the old entry.
  EXPECT_EQ(cache.FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 1u);
  ASSERT_EQ(helper.writes.size(), 1u);
  EXPECT_EQ(helper.writes[0].isNew, 1);

  // Another cache never counts into this one's entry, nor into that of one gone, built at the same place or not.
  auto other = std::make_unique<CMSGContactCache>();
  other->SetHelper(&helper);
  EXPECT_EQ(other->CountMessageExchanged(Jid(1), 1, 0, hint), 1);
  ASSERT_NE(other->FindWeight(Jid(1)), nullptr);
  EXPECT_EQ(other->FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 1u);
  EXPECT_EQ(cache.FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 1u);
  // The next cache may be built at the address just freed, so comparing cache addresses would not
  // be enough to tell that the hint is old.
  other.reset();
  auto next = std::make_unique<CMSGContactCache>();
  next->SetHelper(&helper);
  EXPECT_EQ(next->CountMessageExchanged(Jid(1), 1, 0, hint), 1);
  ASSERT_NE(next->FindWeight(Jid(1)), nullptr);
  EXPECT_EQ(next->FindWeight(Jid(1))->record.fields[kWeightReceivedDirect], 1u);
}

// The first refresh sends a whole-list fetch and an add, the second just an add, which makes
// three. After the reset the third again sends both, so the new fetch is queries[3].
TEST_F(ContactCacheTest, AfterTheRefreshValueIsResetTheNextRefreshFetchesTheWholeListAgain) {
  cache.RefreshContacts({Jid(1)});
  cache.RefreshContacts({Jid(2)});
  ASSERT_EQ(helper.queries.size(), 3u);
  cache.ResetRefreshValue();
  EXPECT_EQ(cache.FullFetchStarted(), 0);
  cache.RefreshContacts({Jid(3)});
  ASSERT_EQ(helper.queries.size(), 5u);
  EXPECT_EQ(helper.queries[3].kind, kContactQueryFetchAll);
  EXPECT_EQ(cache.FullFetchStarted(), 1);
}

TEST_F(ContactCacheTest, FirstRefreshOfASmallSetFetchesTheWholeListOnce) {
  helper.inside.insert(Jid(2));
  // Contact 2 is in a group and the empty id is skipped, so only contact 1 is added. The
  // whole-list fetch goes out first and carries no contacts.
  EXPECT_EQ(cache.RefreshContacts({Jid(1), Jid(2), u""}), 0);
  ASSERT_EQ(helper.queries.size(), 2u);
  EXPECT_EQ(helper.queries[0].kind, kContactQueryFetchAll);
  EXPECT_TRUE(helper.queries[0].jids.empty());
  EXPECT_EQ(helper.queries[1].kind, kContactQueryAdd);
  EXPECT_EQ(helper.queries[1].jids, (Jids{Jid(1)}));
  EXPECT_EQ(cache.Pending().size(), 2u);
  // Both contacts counted one refresh event, though only one was outside the groups.
  EXPECT_EQ(WeightOf(Jid(2)), 500u);

  cache.RefreshContacts({Jid(3)});
  ASSERT_EQ(helper.queries.size(), 3u);
  EXPECT_EQ(helper.queries[2].kind, kContactQueryAdd);

  // Nothing to add: no query at all; a contact already followed is not added again.
  cache.SetContactSet({Jid(4)}, 7);
  // Contact 2 is in a group and 4 is already followed. With nothing left to ask, the result is 0,
  // as for success.
  EXPECT_EQ(cache.RefreshContacts({Jid(2), Jid(4)}), 0);
  EXPECT_EQ(helper.queries.size(), 3u);

  // A refused query stays out of pending and its code comes back.
  helper.code = 4;
  // Pending stays at the three queries accepted so far; a refused one has no id under which an
  // answer could come.
  EXPECT_EQ(cache.RefreshContacts({Jid(5)}), 4);
  EXPECT_EQ(cache.Pending().size(), 3u);

  CMSGContactCache noHelper;
  EXPECT_EQ(noHelper.RefreshContacts({Jid(1)}), kNoContactHelper);
  Jids asked;
  Hux::CStringW id;
  EXPECT_EQ(noHelper.RequestUncachedContacts({Jid(1)}, asked, id), kNoContactHelper);
}

TEST_F(ContactCacheTest, TrimRemovesTheLowestWeightedBeforeAddingAtThreeHundred) {
  struct Case {
    int newJids;
    bool trims;
  };
  // With 50 already followed, 250 new ones reach exactly 300 and trim, while 249 stop at 299 and
  // do not.
  for (const Case c : {Case{260, true}, Case{250, true}, Case{249, false}}) {
    FakeHelper h;
    CMSGContactCache big;
    big.SetHelper(&h);
    // 50 followed contacts; weights rise with the index, two share the lowest.
    std::map<Hux::CStringW, ContactWeightRecord> records;
    // Indexes 0 and 1 both weigh 300; from there each index weighs more than the one before, up to
    // 4170 for 49.
    for (int i = 0; i < 50; ++i) records[Jid(i)] = Record({{kWeightSentDirect, static_cast<uint32_t>(i < 2 ? 1 : i)}});
    big.LoadWeights(records);
    big.SetContactSet(JidRange(0, 50), 3);
    EXPECT_EQ(big.RefreshContacts(JidRange(1000, 1000 + c.newJids)), 0);
    // A set of 50 is not small, so no whole-list fetch goes first. That makes the removal q1 and
    // the add q2.
    ASSERT_EQ(h.queries.size(), c.trims ? 2u : 1u) << c.newJids;
    EXPECT_EQ(h.queries.back().kind, kContactQueryAdd);
    EXPECT_EQ(h.queries.back().jids.size(), static_cast<size_t>(c.newJids));
    if (!c.trims) continue;
    const ContactListQuery& remove = h.queries[0];
    EXPECT_EQ(remove.kind, kContactQueryRemove);
    ASSERT_EQ(remove.jids.size(), 50u);
    // Lowest first; the two of equal weight in set order.
    EXPECT_EQ(remove.jids[0], Jid(1));
    EXPECT_EQ(remove.jids[1], Jid(0));
    EXPECT_EQ(remove.jids.back(), Jid(49));

    // The removal answer shrinks the set and stores the change with the next version.
    EXPECT_EQ(big.OnQueryResult(u"q1", 0, {}), 1);
    // All 50 followed contacts were removed, and the add has not been answered yet, so the set is
    // empty here.
    EXPECT_TRUE(big.Contacts().jids.empty());
    ASSERT_EQ(h.changes.size(), 1u);
    EXPECT_EQ(h.changes[0].removed.size(), 50u);
    EXPECT_EQ(h.changes[0].version, 4);
  }
}

// 280 followed and 20 new make 300. The counts 0 to 279 all give different weights, so the fifty
// lowest are exactly contacts 0 to 49, in that order.
TEST_F(ContactCacheTest, TrimKeepsToTheFiftyLowest) {
  std::map<Hux::CStringW, ContactWeightRecord> records;
  for (int i = 0; i < 280; ++i) records[Jid(i)] = Record({{kWeightReceivedDirect, static_cast<uint32_t>(i)}});
  cache.LoadWeights(records);
  cache.SetContactSet(JidRange(0, 280), 1);
  cache.RefreshContacts(JidRange(1000, 1020));
  ASSERT_EQ(helper.queries.size(), 2u);
  EXPECT_EQ(helper.queries[0].jids, JidRange(0, 50));
}

TEST_F(ContactCacheTest, AnswersMergeIntoTheSetAndUnknownIdsAreIgnored) {
  cache.SetContactSet({Jid(1), Jid(2)}, 5);
  cache.RefreshContacts({Jid(3), Jid(1)});  // the set is small: a whole-list fetch goes first (q1), then q2
  EXPECT_EQ(cache.OnQueryResult(u"nope", 0, {}), 0);
  EXPECT_EQ(cache.OnQueryResult(u"q2", 0, {}), 1);
  // The first answer took the query out of pending, so the same id is now unknown and a repeated
  // answer cannot be applied twice.
  EXPECT_EQ(cache.OnQueryResult(u"q2", 0, {}), 0);
  EXPECT_EQ(cache.Contacts().jids, (std::set<Hux::CStringW>{Jid(1), Jid(2), Jid(3)}));
  ASSERT_EQ(helper.changes.size(), 1u);
  EXPECT_EQ(helper.changes[0].added, (Jids{Jid(3)}));
  EXPECT_EQ(helper.changes[0].version, 6);

  // The whole list replaces the set: added and removed listed in one change.
  EXPECT_EQ(cache.OnQueryResult(u"q1", 0, {Jid(2), Jid(8)}), 1);
  EXPECT_EQ(cache.Contacts().jids, (std::set<Hux::CStringW>{Jid(2), Jid(8)}));
  ASSERT_EQ(helper.changes.size(), 2u);
  EXPECT_EQ(helper.changes[1].added, (Jids{Jid(8)}));
  EXPECT_EQ(helper.changes[1].removed, (Jids{Jid(1), Jid(3)}));
  EXPECT_EQ(helper.changes[1].version, 7);

  // An answer that changes nothing stores nothing and keeps the version; another code drops the query.
  cache.RefreshContacts({Jid(9)});
  // Code 5 is neither success nor busy: contact 9 is not added, not kept for a retry, and the
  // version stays at 7.
  cache.OnQueryResult(helper.LastId(), 5, {});
  EXPECT_TRUE(cache.Pending().empty());
  EXPECT_FALSE(cache.Contacts().jids.count(Jid(9)));
  EXPECT_EQ(cache.Contacts().version, 7);
  EXPECT_EQ(helper.changes.size(), 2u);
}

TEST_F(ContactCacheTest, BusyAddsAreRetriedAfterTheWholeListAnswer) {
  cache.SetContactSet(JidRange(100, 110), 1);  // not small: no automatic whole-list fetch
  cache.RefreshContacts({Jid(1), Jid(2), Jid(3)});
  ASSERT_EQ(helper.queries.size(), 1u);
  // A busy add is not sent again at once. Its contacts wait in the retry set while a whole-list
  // fetch finds out what the server already has.
  EXPECT_EQ(cache.OnQueryResult(u"q1", kContactQueryBusy, {}), 1);
  EXPECT_EQ(cache.RetryJids(), (std::set<Hux::CStringW>{Jid(1), Jid(2), Jid(3)}));
  EXPECT_EQ(cache.BusyCount(), 1);
  ASSERT_EQ(helper.queries.size(), 2u);
  EXPECT_EQ(helper.queries[1].kind, kContactQueryFetchAll);

  // The whole list comes back with one of them already followed: the other two are sent again.
  Jids whole = JidRange(100, 110);
  whole.push_back(Jid(2));
  cache.OnQueryResult(u"q2", 0, whole);
  EXPECT_TRUE(cache.RetryJids().empty());
  ASSERT_EQ(helper.queries.size(), 3u);
  EXPECT_EQ(helper.queries[2].kind, kContactQueryAdd);
  EXPECT_EQ(helper.queries[2].jids, (Jids{Jid(1), Jid(3)}));
  // A successful add resets the busy count.
  cache.OnQueryResult(u"q3", 0, {});
  EXPECT_EQ(cache.BusyCount(), 0);

  // A busy whole-list fetch is fetched again, but retries nothing.
  cache.OnQueryResult(helper.LastId(), 0, {});
  cache.RefreshContacts({Jid(50)});
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  const size_t before = helper.queries.size();
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  ASSERT_EQ(helper.queries.size(), before + 1);
  EXPECT_EQ(helper.queries.back().kind, kContactQueryFetchAll);
  // Still 1, from the refused add: refusals of a whole-list fetch do not raise this count.
  EXPECT_EQ(cache.BusyCount(), 1);
}

TEST(ContactCacheBusy, MoreThanTenBusyRefusalsDiscardTheRetries) {
  // Both sides of the limit: at ten refusals the retries are still sent, at eleven they are
  // dropped.
  for (int refusals : {10, 11}) {
    FakeHelper helper;
    CMSGContactCache cache;
    cache.SetHelper(&helper);
    cache.SetContactSet(JidRange(100, 110), 1);
    for (int i = 0; i < refusals; ++i) {
      cache.RefreshContacts({Jid(i)});
      cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
    }
    EXPECT_EQ(cache.BusyCount(), refusals);
    EXPECT_EQ(cache.RetryJids().size(), static_cast<size_t>(refusals));
    const size_t before = helper.queries.size();
    // The last query sent is a whole-list fetch, and its answer decides what becomes of the
    // retries. None of them is in the list, so all ten would be due again.
    cache.OnQueryResult(helper.LastId(), 0, JidRange(100, 110));
    EXPECT_TRUE(cache.RetryJids().empty());
    if (refusals == 10) {
      ASSERT_EQ(helper.queries.size(), before + 1);
      EXPECT_EQ(helper.queries.back().jids.size(), 10u);
      // Sending the retries does not reset the count; that takes an add that succeeds. Discarding
      // them, as below, does reset it.
      EXPECT_EQ(cache.BusyCount(), 10);
    } else {
      EXPECT_EQ(helper.queries.size(), before);  // nothing re-sent
      EXPECT_EQ(cache.BusyCount(), 0);
    }
  }
}

TEST_F(ContactCacheTest, BusyWholeListFetchesStopAfterMoreThanTenRefusalsInARow) {
  cache.SetContactSet(JidRange(100, 110), 1);
  cache.RefreshContacts({Jid(1)});
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  const size_t firstFetch = helper.queries.size();
  // Ten refusals each send a new fetch and the eleventh sends none, which empties pending and ends
  // the loop. The limit of 30 only keeps a cache that never gives up from hanging the test.
  for (int i = 0; i < 30 && !cache.Pending().empty(); ++i) cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  EXPECT_EQ(helper.queries.size(), firstFetch + 10);
  EXPECT_TRUE(cache.Pending().empty());
  // Giving up on the fetch does not lose the contact; it waits for the next whole-list answer.
  EXPECT_EQ(cache.RetryJids(), (std::set<Hux::CStringW>{Jid(1)}));

  // A later busy add fetches again; the answer re-sends both adds and a new row of refusals may start.
  cache.RefreshContacts({Jid(2)});
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  ASSERT_EQ(helper.queries.back().kind, kContactQueryFetchAll);
  cache.OnQueryResult(helper.LastId(), 0, JidRange(100, 110));
  EXPECT_EQ(helper.queries.back().jids, (Jids{Jid(1), Jid(2)}));
  // This refuses the re-sent add, which starts a fetch. The refusal below is for that fetch, and
  // it is sent once more because the successful answer ended the earlier row.
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  const size_t before = helper.queries.size();
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  EXPECT_EQ(helper.queries.size(), before + 1);
}

TEST_F(ContactCacheTest, RequestUncachedContactsAsksForContactsOutsideGroupsAndSet) {
  helper.inside.insert(Jid(2));
  cache.SetContactSet({Jid(3)}, 0);
  Jids asked;
  Hux::CStringW id;
  EXPECT_EQ(cache.RequestUncachedContacts({Jid(4), Jid(1), Jid(2), Jid(3), u""}, asked, id), 0);
  // The order of the input is kept. Contact 2 is in a group, 3 is in the set and the empty id is
  // dropped.
  EXPECT_EQ(asked, (Jids{Jid(4), Jid(1)}));
  EXPECT_EQ(id, u"d");
  ASSERT_EQ(helper.details.size(), 1u);
  // When no contact is left, asked is emptied, no request goes out and the result is still 0.
  EXPECT_EQ(cache.RequestUncachedContacts({Jid(2), Jid(3)}, asked, id), 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(helper.details.size(), 1u);
  helper.code = 4;
  EXPECT_EQ(cache.RequestUncachedContacts({Jid(5)}, asked, id), 4);
}

TEST_F(ContactCacheTest, ClearKeepsVersionAndBusyState) {
  cache.SetContactSet({Jid(1)}, 9);
  cache.LoadWeights({{Jid(1), Record({})}});
  cache.RefreshContacts({Jid(2)});
  cache.OnQueryResult(helper.LastId(), kContactQueryBusy, {});
  // The busy add before this leaves a contact to retry and a fetch pending, so there is something
  // of each kind to drop.
  cache.Clear();
  EXPECT_TRUE(cache.Contacts().jids.empty());
  EXPECT_EQ(cache.Contacts().version, 9);
  EXPECT_EQ(cache.WeightCount(), 0u);
  EXPECT_TRUE(cache.Pending().empty());
  EXPECT_TRUE(cache.RetryJids().empty());
  EXPECT_EQ(cache.BusyCount(), 1);
  // The whole-list fetch still counts as started; ResetRefreshValue is the call that takes this
  // back.
  EXPECT_EQ(cache.FullFetchStarted(), 1);
}

}  // namespace
}  // namespace store_test
