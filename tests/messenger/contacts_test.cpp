// The messenger's contact cache, contact search results, public-room search and friend requests: how they
// are wired, filled from the store at sign-in, fed by what arrives, and emptied at sign-out; and buddy
// presence applied from the chat server.

#include <fstream>

#include "messenger_fakes.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_buddy_group.h"

namespace messenger_test {
namespace contacts_test {
namespace {

constexpr char16_t kAlice[] = u"alice@kelu.example";
constexpr char16_t kBob[] = u"bob@kelu.example";

// A host whose web service starts downloads and contact searches.
class SearchHost : public MessengerHost {
 public:
  int DownloadFile(const Hux::CStringW& url, const Hux::CStringW&, int, Hux::CStringW& requestId) override {
    downloads.push_back(url);
    requestId = Hux::FromUtf8(("dl-" + std::to_string(downloads.size())).c_str());
    return 1;
  }
  int CallWebServiceOp52(const Hux::CStringW&, Hux::CStringW&, Hux::CStringW& requestId) override {
    requestId = u"search-1";
    return 1;
  }
  std::vector<Hux::CStringW> downloads;
};

class RoomSink : public IKeluPublicRoomSearchSink {
 public:
  void OnSearchResult(int32_t code, int32_t before, int32_t added) override {
    calls.push_back("result " + std::to_string(code) + " " + std::to_string(before) + " " + std::to_string(added));
  }
  void OnJoinRoomResult(const Hux::CStringW& room, int32_t code) override {
    calls.push_back("join " + U8(room) + " " + std::to_string(code));
  }
  std::vector<std::string> calls;
};

class ContactsTest : public MessengerTest {
 protected:
  ContactsTest() { SignInWith(&searchHost_); }
  void SignInWith(IKeluMessagerUtil* host) {
    messenger_->Init(host, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
  }
  void Restart() {
    messenger_.reset();
    env_.Restart();
    Make();
    SignInWith(&searchHost_);
  }
  void AddFriend(const Hux::CStringW& jid) {
    Data().AddBuddyToGroupIfNew(Data().GetFriendsGroup(),
                                Data().AddOrUpdateBuddy(jid, {}, {}, u"Friend", {}, 0, 0, {}, {}, 0, 0));
  }
  CMSGContactCache& Cache() { return *messenger_->GetContactCache(); }
  uint32_t Field(const Hux::CStringW& jid, int place) {
    const ContactWeight* weight = Cache().FindWeight(jid);
    return weight ? weight->record.fields[place] : 9999;
  }
  // A contact search answered with one profile.
  void FindContact(const Hux::CStringW& jid) {
    ASSERT_EQ(messenger_->SearchBuddyViaHost(u"key"), 1);
    TenStringRecord profile;
    profile.texts[kProfileJid] = jid;
    profile.texts[kProfileFirstName] = u"Found";
    profile.texts[kProfileAvatarUrl] = u"https://pictures.example/found.png";
    messenger_->OnDirectorySearchResult(u"search-1", 7, {profile});
  }

  SearchHost searchHost_;
};

// A one-to-one chat keeps where its peer's weight was found: in rooms, after a reload of the weights and after jid
// merges, each message still counts under the jid a look-up would give.
TEST_F(ContactsTest, AChatCountsUnderItsPeerAcrossRoomsReloadsAndJidMerges) {
  constexpr char16_t kCarol[] = u"carol@kelu.example";
  constexpr char16_t kDave[] = u"dave@kelu.example";
  int n = 0;
  auto receive = [&](const Hux::CStringW& chat, const Hux::CStringW& from = {}) -> Hux::CStringW {
    const Hux::CStringW id = Hux::FromUtf8(("in-" + std::to_string(++n)).c_str());
    EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(chat, from.IsEmpty() ? chat : from, id), {}, {}, {}, 0), 1);
    CKeluMessage* stored = Data().GetOrLoadMessage(chat, id);
    return stored ? stored->GetSenderJid() : Hux::CStringW(u"<none>");
  };
  auto know = [&](const Hux::CStringW& jid) { Data().AddOrUpdateBuddy(jid, {}, {}, u"Name", {}, 0, 0, {}, {}, 0, 0); };
  know(kPeer);
  receive(kPeer);
  // In a room the user's own messages count under the room, the others' under their senders.
  Data().CreateGroup(kRoom, kMe, u"Team", 0, 0, {});
  receive(kRoom, kMe);
  receive(kRoom, kPeer);
  EXPECT_EQ(Field(kRoom, kWeightSentGroup), 1u);
  EXPECT_EQ(Field(kRoom, kWeightReceivedGroup), 0u);
  EXPECT_EQ(Field(kPeer, kWeightReceivedGroup), 1u);

  // Signing in again reads the weights from the file anew.
  MessengerUserInfo info;
  info.jid = kMe;
  messenger_->ApplyUserInfo(info);
  receive(kPeer);
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 2u);
  for (const char16_t* jid : {kBob, kCarol}) {
    know(jid);
    receive(jid);
  }

  // Merged into a contact with a chat of its own: the old chat stays, under its old sender.
  Data().ChangeBuddyJid({}, kPeer, kBob);
  EXPECT_EQ(U8(receive(kPeer)), U8(kPeer));
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 3u);
  EXPECT_EQ(Field(kBob, kWeightReceivedDirect), 1u);

  // Moved to a jid without a chat: the chat takes the new jid, and counts under it.
  Data().ChangeBuddyJid({}, kCarol, kDave);
  EXPECT_EQ(U8(receive(kDave)), U8(kDave));
  EXPECT_EQ(Field(kDave, kWeightReceivedDirect), 1u);
  EXPECT_EQ(Field(kCarol, kWeightReceivedDirect), 1u);
}

TEST_F(ContactsTest, TheMessengerHandsOutItsOwnObjects) {
  IKeluMessenger* messenger = messenger_.get();
  EXPECT_EQ(messenger->GetSearchData(), messenger_->GetContactSearchData());
  EXPECT_EQ(messenger->GetNewFriendData(), messenger_->GetNewFriendList());
  EXPECT_EQ(messenger->GetPublicRoomSearchData(), messenger_->GetRoomSearchData());
}

// Counts of exchanged messages are deferred saves: they wait in the batch until 100 are pending, and
// whatever waits is written before the store closes at sign-out.
TEST_F(ContactsTest, DeferredCountsWaitForTheBatchAndAreWrittenBeforeSignOut) {
  auto stored = [&](const Hux::CStringW& jid) -> uint32_t {
    std::map<Hux::CStringW, ContactWeightRecord> weights;
    if (!Data().LoadContactWeights(weights)) return 9999;
    auto it = weights.find(jid);
    return it == weights.end() ? 0 : it->second.fields[kWeightReceivedDirect];
  };
  auto receive = [&](int n) {
    const std::string id = "in-" + std::to_string(n);
    ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, Hux::FromUtf8(id.c_str())), {}, {}, {}, 0), 1);
  };
  for (int n = 1; n <= 99; ++n) receive(n);
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 99u);
  EXPECT_EQ(stored(kPeer), 0u) << "99 saves are not due";
  receive(100);
  EXPECT_EQ(stored(kPeer), 100u) << "the 100th save writes the batch";
  EXPECT_EQ(messenger_->GetPendingBatch()->Count(), 0u);
  receive(101);
  EXPECT_EQ(stored(kPeer), 100u);
  messenger_->SignOut();
  Restart();
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 101u) << "the waiting count was written before sign-out";
}

// Inside a drain's commit a batch that falls due is written just before the commit, with each contact's last
// counts; a batch not due by then keeps waiting, and outside a drain the hundredth save writes it at once again.
TEST_F(ContactsTest, ABatchDueInsideADrainIsWrittenJustBeforeItsCommit) {
  const Hux::CStringW other = u"other@kelu.example";
  auto stored = [&](const Hux::CStringW& jid) -> uint32_t {
    std::map<Hux::CStringW, ContactWeightRecord> weights;
    if (!Data().LoadContactWeights(weights)) return 9999;
    auto it = weights.find(jid);
    return it == weights.end() ? 0 : it->second.fields[kWeightReceivedDirect];
  };
  int n = 0;
  auto receive = [&](const Hux::CStringW& peer) {
    const std::string id = "in-" + std::to_string(++n);
    ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(peer, peer, Hux::FromUtf8(id.c_str())), {}, {}, {}, 0), 1);
  };
  ASSERT_EQ(messenger_->BeginDataTransaction(), 1);
  for (int i = 0; i < 150; ++i) receive(i % 2 ? other : Hux::CStringW(kPeer));
  EXPECT_EQ(stored(kPeer), 0u) << "due since the hundredth save, yet waiting for the commit";
  EXPECT_EQ(messenger_->EndDataTransaction(), 1);
  EXPECT_EQ(stored(kPeer), 75u);
  EXPECT_EQ(stored(other), 75u);
  EXPECT_EQ(messenger_->GetPendingBatch()->Count(), 0u);

  ASSERT_EQ(messenger_->BeginDataTransaction(), 1);
  for (int i = 0; i < 50; ++i) receive(kPeer);
  EXPECT_EQ(messenger_->EndDataTransaction(), 1);
  EXPECT_EQ(stored(kPeer), 75u) << "fifty saves are not due";
  EXPECT_EQ(messenger_->GetPendingBatch()->Count(), 50u);
  for (int i = 0; i < 50; ++i) receive(kPeer);
  EXPECT_EQ(stored(kPeer), 175u) << "outside a drain the hundredth save writes the batch";
}

// A sign-in of the same account while counts wait in the batch reads the weights again: the waiting counts
// reach the file first, so neither the cache nor the next write goes back to older ones.
TEST_F(ContactsTest, ASignInAgainKeepsTheCountsWaitingInTheBatch) {
  int n = 0;
  auto receive = [&] {
    const std::string id = "in-" + std::to_string(++n);
    ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, Hux::FromUtf8(id.c_str())), {}, {}, {}, 0), 1);
  };
  for (int i = 0; i < 3; ++i) receive();
  ASSERT_GT(messenger_->GetPendingBatch()->Count(), 0u);
  SignInWith(&searchHost_);
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 3u);
  receive();
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 4u);
  messenger_->SignOut();
  Restart();
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 4u);
}

// Stored set and weights come back at sign-in; stored messages count for the sender (or, for own ones, the
// session); sign-out and stop leave nothing of the account behind.
TEST_F(ContactsTest, CacheIsFilledAtSignInCountsStoredMessagesAndEmptiesAtSignOut) {
  ContactSetChange change;
  change.added = {kAlice, kBob};
  change.version = 4;
  ASSERT_TRUE(Data().SaveContactSetChange(change));
  ContactWeightRecord record;
  record.fields[kWeightSentDirect] = 3;
  ASSERT_TRUE(Data().SaveContactRecord(kAlice, record, 1));
  Restart();
  EXPECT_EQ(Cache().Contacts().jids, (std::set<Hux::CStringW>{kAlice, kBob}));
  EXPECT_EQ(Cache().Contacts().version, 4);
  EXPECT_EQ(Field(kAlice, kWeightSentDirect), 3u);

  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"in-1"), {}, {}, {}, 0), 1);
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kAlice, kMe, u"out-1"), {}, {}, {}, 0), 1);
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 1u);
  EXPECT_EQ(Field(kAlice, kWeightSentDirect), 4u);
  // A duplicate is not stored and does not count.
  EXPECT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"in-1"), {}, {}, {}, 0), 1);
  EXPECT_EQ(Field(kPeer, kWeightReceivedDirect), 1u);

  FindContact(kBob);
  int existed = 0;
  messenger_->GetNewFriendList()->AddOrUpdateRequest(kBob, u"hello", &existed);
  messenger_->SignOut();
  EXPECT_EQ(Cache().WeightCount(), 0u);
  EXPECT_TRUE(Cache().Contacts().jids.empty());
  EXPECT_EQ(messenger_->GetSearchData()->GetResultCount(), 0);
  EXPECT_EQ(messenger_->GetNewFriendData()->GetCount(), 0);

  // After stop the cache hears nothing more.
  Restart();
  messenger_->Stop();
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"in-2"), {}, {}, {}, 0), 1);
  EXPECT_EQ(Cache().WeightCount(), 0u);
}

// Without a host the cache gets no helper: the refreshes answer 3 and nothing is counted.
TEST_F(ContactsTest, WithoutHostTheCacheIsUnwired) {
  Make();
  SignInWith(nullptr);
  EXPECT_EQ(messenger_->RefreshBuddyVCards({kAlice}, 0), kNoContactHelper);
  EXPECT_EQ(messenger_->ForceRefreshBuddyVCards({kAlice}), kNoContactHelper);
  ASSERT_EQ(messenger_->OnMessageReceived(NewMessage(kPeer, kPeer, u"in-1"), {}, {}, {}, 0), 1);
  EXPECT_EQ(Cache().WeightCount(), 0u);
}

TEST_F(ContactsTest, VCardRefreshesGoThroughTheCache) {
  EXPECT_EQ(messenger_->RefreshBuddyVCards({kAlice}, 0), 4);  // not signed in to the chat server
  EXPECT_EQ(messenger_->VCardRequestCount(), 0u);
  Connect();
  AddFriend(kBob);

  // A plain refresh asks for the contacts outside the contact groups and remembers the request.
  const int asked = client_->CountOf("RequestContactDetails");
  EXPECT_EQ(messenger_->RefreshBuddyVCards({kAlice, kBob, kMe}, 0), 0);
  std::vector<hux_test::FakeXmppClient::Call> calls = client_->CallsOf("RequestContactDetails");
  ASSERT_EQ(calls.size(), static_cast<size_t>(asked + 1));
  EXPECT_EQ(calls.back().args, std::vector<std::string>{U8(kAlice)});
  EXPECT_EQ(messenger_->VCardRequestCount(), 1u);
  qvx_xmpp::VCardParam card;
  card.texts[0] = kAlice;
  messenger_->OnVCardsReceived(calls.back().requestId, {card});
  EXPECT_EQ(messenger_->VCardRequestCount(), 0u);
  // Nobody to ask: no request and no entry.
  EXPECT_EQ(messenger_->RefreshBuddyVCards({kBob}, 0), 0);
  EXPECT_EQ(client_->CountOf("RequestContactDetails"), asked + 1);
  EXPECT_EQ(messenger_->VCardRequestCount(), 0u);

  // Forced: the cache follows the contacts with the server; the answer comes back to it.
  EXPECT_EQ(messenger_->ForceRefreshBuddyVCards({kAlice}), 0);
  calls = client_->CallsOf("QueryContactList");
  ASSERT_FALSE(calls.empty());
  const auto query = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.args[0][0] == '1'; });
  ASSERT_NE(query, calls.end());
  EXPECT_EQ(query->args, std::vector<std::string>{"1:" + U8(kAlice)});
  EXPECT_EQ(Cache().Pending().count(query->requestId), 1u);
  EXPECT_EQ(messenger_->OnHistorySyncResult(query->requestId, 0), 1);
  EXPECT_EQ(Cache().Pending().count(query->requestId), 0u);
  EXPECT_EQ(Cache().Contacts().jids.count(kAlice), 1u);

  EXPECT_EQ(messenger_->RefreshGroupMemberVCards(u"nobody@conference.kelu.example", 1), 3);
}

TEST_F(ContactsTest, RelationOfAContactForTheCache) {
  AddFriend(kBob);
  const struct {
    const char16_t* jid;
    int32_t outside;
    uint32_t inContactGroup;
  } cases[] = {{kBob, 0, 1}, {kAlice, 1, 0}, {kMe, 0, 0}, {u"", 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(messenger_->IsOutsideContactGroups(c.jid), c.outside) << U8(c.jid);
    ContactWeightRecord record;
    EXPECT_EQ(messenger_->GetContactRelation(c.jid, record), c.jid[0] ? 1 : 0) << U8(c.jid);
    EXPECT_EQ(record.fields[kWeightInContactGroup], c.inContactGroup) << U8(c.jid);
  }
  TextList found;
  EXPECT_EQ(messenger_->QueryBuddiesOfStore(u"FRI", &found, {}), 1);
  EXPECT_EQ(found, TextList{kBob});
  EXPECT_EQ(messenger_->QueryBuddiesOfStore(u"nobody", &found, {}), 1);
  EXPECT_TRUE(found.empty());
}

// The contact queries keep to the group asked for and to the limit; the organisation's groups are those of
// type 1 and 2, so a friend is not in them.
TEST_F(ContactsTest, ContactQueriesKeepToTheirGroupAndLimit) {
  AddFriend(kBob);
  CMessengerBuddyGroup* work = Data().CreateBuddyGroup(u"w", 1, u"Work", {});
  ASSERT_NE(work, nullptr);
  for (const char16_t* jid : {kAlice, u"carol@kelu.example"}) {
    Data().AddBuddyToGroupIfNew(work, Data().AddOrUpdateBuddy(jid, {}, {}, u"Worker", {}, 0, 0, {}, {}, 0, 0));
  }
  TextList found;
  EXPECT_EQ(messenger_->QueryBuddiesOfStore(u"", &found, work->GetIdText()), 1);
  EXPECT_EQ(found, (TextList{kAlice, u"carol@kelu.example"}));
  EXPECT_EQ(messenger_->QueryBuddiesOfStoreEx(u"work", &found, {}, 1), 1);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(messenger_->QueryBuddiesOfStoreEx2(u"friend", &found, {}, 5), 1);
  EXPECT_EQ(found, TextList{kBob});
  EXPECT_EQ(messenger_->QueryAllBuddiesOfStore(&found), 1);
  EXPECT_EQ(found, (TextList{kAlice, u"carol@kelu.example"}));
  EXPECT_EQ(messenger_->IsBuddyInContactGroups(kAlice), 1);
  EXPECT_EQ(messenger_->IsBuddyInContactGroups(kBob), 0);
}

// A contact group is the buddy list stored under its key; the member walks put members in name order, each
// over its own groups: one key, every group but the organisation's, or the kinds the contact list shows.
TEST_F(ContactsTest, GroupListsByKeyAndTheMemberWalksKeepToTheirGroups) {
  auto member = [&](CMessengerBuddyGroup* group, const char16_t* jid, const char16_t* name) {
    Data().AddBuddyToGroupIfNew(group, Data().AddOrUpdateBuddy(jid, {}, {}, name, {}, 0, 0, {}, {}, 0, 0));
  };
  CMessengerBuddyGroup* work = Data().CreateBuddyGroup(u"w", 1, u"Work", {});
  CMessengerBuddyGroup* other = Data().CreateBuddyGroup(u"o", 5, u"Other", {});
  ASSERT_TRUE(work && other);
  member(work, u"zoe@kelu.example", u"Zoe");
  member(work, u"amy@kelu.example", u"Amy");
  member(Data().GetFriendsGroup(), u"yann@kelu.example", u"Yann");
  member(Data().GetFriendsGroup(), u"bea@kelu.example", u"Bea");
  member(other, u"vic@kelu.example", u"Vic");
  member(other, u"al@kelu.example", u"Al");
  const TextList workBefore{u"zoe@kelu.example", u"amy@kelu.example"};
  const TextList otherBefore{u"vic@kelu.example", u"al@kelu.example"};

  TextList list{u"stale"};
  EXPECT_EQ(messenger_->GetBuddiesOfList(u"w", &list), 1);
  EXPECT_EQ(list, workBefore);
  EXPECT_EQ(messenger_->GetBuddiesOfList(u"nothing", &list), 0);
  EXPECT_TRUE(list.empty());

  int changed = 0;
  EXPECT_EQ(messenger_->QueryGroupsOfBuddy(u"", &changed), 0);
  EXPECT_EQ(Data().GetFriendsGroup()->GetMembers(), (TextList{u"bea@kelu.example", u"yann@kelu.example"}));
  EXPECT_EQ(other->GetMembers(), (TextList{u"al@kelu.example", u"vic@kelu.example"}));
  EXPECT_EQ(work->GetMembers(), workBefore);
  EXPECT_EQ(messenger_->QueryGroupsOfBuddy(u"w", &changed), 0);
  EXPECT_EQ(work->GetMembers(), (TextList{u"amy@kelu.example", u"zoe@kelu.example"}));

  // The walk over all shown kinds leaves a type-5 group alone.
  member(work, u"abe@kelu.example", u"Abe");
  Data().RemoveBuddyFromGroup(other, u"al@kelu.example");
  member(other, u"al@kelu.example", u"Al");
  EXPECT_EQ(messenger_->QueryAllGroupsOfBuddies(&changed), 0);
  EXPECT_EQ(work->GetMembers(), (TextList{u"abe@kelu.example", u"amy@kelu.example", u"zoe@kelu.example"}));
  EXPECT_EQ(other->GetMembers(), otherBefore);
}

// A contact found by a search answers look-ups that ask for search results, takes presence without being
// stored, gets its avatar, and becomes a stored buddy when imported.
TEST_F(ContactsTest, SearchResultsServeLookupsPresenceAndImport) {
  FindContact(kAlice);
  EXPECT_EQ(ui_.calls.back(), "searchA key 7");
  messenger_->OnDirectorySearchResult(u"search-old", 1, {});
  EXPECT_EQ(ui_.CountPrefix("search"), 1);
  EXPECT_EQ(messenger_->GetBuddyWithJID(kAlice, 1, 0), nullptr);
  IKeluBuddy* found = messenger_->GetBuddyWithJID(kAlice, 1, 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetFirstName(), u"Found");

  ASSERT_EQ(searchHost_.downloads.size(), 1u);
  const Hux::CStringW picture = Data().GetUserDataPath(u"avatars", 1) + u"/alice.png";
  std::ofstream(U8(picture)) << "png";
  EXPECT_EQ(messenger_->OnAvatarDownloadDone(u"dl-1", picture, 0), 1);
  EXPECT_EQ(ui_.calls.back(), "buddytext " + U8(kAlice));
  EXPECT_EQ(found->GetLocalAvatarPath(), picture);

  qvx_xmpp::BuddyPresenceRecord presence;
  presence.jid = kAlice;
  presence.resources.push_back({u"KeluChat_pc", {}, 0, {}});
  std::vector<Hux::CStringW> changed;
  messenger_->OnBuddiesPresenceBatch({presence}, &changed);
  EXPECT_EQ(changed, std::vector<Hux::CStringW>{kAlice});
  EXPECT_EQ(found->GetPresence(), 3);
  EXPECT_EQ(Data().GetBuddy(kAlice, 1), nullptr);

  IKeluBuddyExt* imported = messenger_->GetOrAddBuddy(kAlice);
  ASSERT_NE(imported, nullptr);
  ASSERT_NE(Data().GetBuddy(kAlice, 1), nullptr);
  EXPECT_EQ(Data().GetBuddy(kAlice, 1)->GetFirstName(), u"Found");
}

TEST_F(ContactsTest, PublicRoomSearchPagesAndJoinResultsReachTheSink) {
  Connect();
  RoomSink sink;
  IKeluPublicRoomSearchData* rooms = messenger_->GetPublicRoomSearchData();
  rooms->SetSearchSink(&sink);
  ASSERT_EQ(rooms->Search("team", 20), 0);
  std::vector<hux_test::FakeXmppClient::Call> calls = client_->CallsOf("Search");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.back().args, (std::vector<std::string>{"team", "0", "20"}));

  qvx_xmpp::RoomItemParam room;
  room.roomJid = kRoom;
  messenger_->OnPublicRoomSearchResult(0, 20, {room, room}, calls.back().requestId);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"result 0 0 2"});
  EXPECT_EQ(rooms->GetResultCount(), 2);
  ASSERT_EQ(rooms->HasMorePages(), 1);
  ASSERT_EQ(rooms->SearchNextPage(), 0);
  calls = client_->CallsOf("Search");
  EXPECT_EQ(calls.back().args, (std::vector<std::string>{"team", "20", "20"}));
  // The last page: no next start, no more pages.
  messenger_->OnPublicRoomSearchResult(0, 0, {room}, calls.back().requestId);
  EXPECT_EQ(rooms->GetResultCount(), 3);
  EXPECT_EQ(rooms->HasMorePages(), 0);

  EXPECT_EQ(messenger_->JoinPublicRoom(u""), 0);
  messenger_->OnPublicRoomsResult(kRoom, 8);
  EXPECT_EQ(sink.calls.back(), "join " + U8(kRoom) + " 8");
  messenger_->SignOut();
  EXPECT_EQ(rooms->GetResultCount(), 0);
}

// Single presences from the chat server reach the buddy; unknown senders are added and asked for their vCard.
TEST_F(ContactsTest, BuddyPresenceIsAppliedToTheStoredBuddy) {
  Connect();
  Data().AddOrUpdateBuddy(kBob, {}, {}, u"Bob", {}, 0, 0, {}, {}, 0, 0);
  qvx_xmpp::PresenceResourceRecord status;
  status.statusText = u"at my desk";
  ui_.calls.clear();
  messenger_->OnBuddyPresenceChanged(kBob, u"KeluChat_pc", 0, status, 1);
  EXPECT_EQ(Data().GetBuddy(kBob, 1)->GetPresence(), 3);
  EXPECT_EQ(Data().GetBuddy(kBob, 1)->GetSignature(), u"at my desk");
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"presence1 " + U8(kBob)});
  // The same again changes nothing; away while replayed is applied without a notice.
  messenger_->OnBuddyPresenceChanged(kBob, u"KeluChat_pc", 0, status, 1);
  messenger_->OnBuddyPresenceChanged(kBob, u"KeluChat_pc", 2, status, 0);
  EXPECT_EQ(Data().GetBuddy(kBob, 1)->GetPresence(), 1);
  EXPECT_EQ(ui_.calls.size(), 1u);

  const int vcards = client_->CountOf("RequestVCard");
  messenger_->OnBuddyPresenceChanged(kAlice, u"KeluChat_pc", 0, status, 1);
  ASSERT_NE(Data().GetBuddy(kAlice, 1), nullptr);
  EXPECT_EQ(Data().GetBuddy(kAlice, 1)->GetPresence(), 0);
  EXPECT_EQ(client_->CountOf("RequestVCard"), vcards + 1);
  messenger_->OnBuddyPresenceChanged(kMe, u"KeluChat_pc", 0, status, 1);
  EXPECT_EQ(client_->CountOf("RequestVCard"), vcards + 1);
}

// A server that says which devices the peer uses: device flags that parse are all the update says, then the
// mobile text; flags that do not parse are not read and the presence itself is applied.
TEST_F(ContactsTest, DeviceFlagsOfASinglePresenceMarkTheBuddyInsteadOfThePresence) {
  Connect();
  struct Case {
    const char16_t* flags;
    const char16_t* mobile;
    int onMobile, onPad, presence, notified;
  } cases[] = {
      {u"3", u"", 1, 1, 0, 1},  {u"1", u"", 1, 0, 0, 1}, {u"2", u"1", 1, 1, 0, 1},
      {u"0", u"1", 0, 0, 0, 0}, {u"", u"1", 1, 0, 0, 1}, {u"x", u"", 0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.flags) + "/" + U8(c.mobile));
    Data().AddOrUpdateBuddy(kBob, {}, {}, u"Bob", {}, 0, 0, {}, {}, 0, 0);
    auto* bob = dynamic_cast<CKeluBuddy*>(Data().GetBuddy(kBob, 1));
    ASSERT_NE(bob, nullptr);
    bob->ClearResources();
    qvx_xmpp::PresenceResourceRecord status;
    status.deviceFlags = c.flags;
    status.mobileText = c.mobile;
    ui_.calls.clear();
    messenger_->OnBuddyPresenceChanged(kBob, u"KeluChat_pc", 0, status, 1);
    EXPECT_EQ(bob->IsOnMobileDevice() != 0, c.onMobile != 0);
    EXPECT_EQ(bob->IsOnPad() != 0, c.onPad != 0);
    EXPECT_EQ(bob->GetPresence(), c.presence);
    EXPECT_EQ(ui_.calls.size(), static_cast<size_t>(c.notified));
  }
}

// A policy text on its own reaches every resource of the buddy: an online resource's forced policy makes the
// buddy's mode and the UI hears of it; the same text again, the own JID and a stranger change nothing. The
// withdrawal and the reserved roster event are nobody's here: the session hears 2.
TEST_F(ContactsTest, AResourceTextAppliesThePolicyToTheBuddysResources) {
  Connect();
  Data().AddOrUpdateBuddy(kBob, {}, {}, u"Bob", {}, 0, 0, {}, {}, 0, 0);
  auto* bob = dynamic_cast<CKeluBuddy*>(Data().GetBuddy(kBob, 1));
  ASSERT_NE(bob, nullptr);
  messenger_->OnBuddyPresenceChanged(kBob, u"KeluChat_pc", 0, qvx_xmpp::PresenceResourceRecord{}, 0);
  ASSERT_EQ(bob->GetE2EMode(), 0);
  ui_.calls.clear();
  EXPECT_EQ(messenger_->OnBuddyResourceText(kBob, u"e2e:force;cid:dev-1"), 0);
  EXPECT_EQ(bob->GetE2EMode(), 2);
  EXPECT_EQ(bob->GetDesktopClientId(), u"dev-1");
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"presence1 " + U8(kBob)});
  messenger_->OnBuddyResourceText(kBob, u"e2e:force;cid:dev-1");
  messenger_->OnBuddyResourceText(kMe, u"e2e:none");
  messenger_->OnBuddyResourceText(kAlice, u"e2e:none");
  EXPECT_EQ(ui_.calls.size(), 1u);
  EXPECT_EQ(Data().GetBuddy(kAlice, 1), nullptr);

  EXPECT_EQ(messenger_->OnSubscriptionWithdrawn(kBob, u""), 2);
  EXPECT_EQ(messenger_->ReservedRosterEvent(kBob, u""), 2);
}

// A search by text that went out to the host is reported done; one the host refused is not.
TEST_F(ContactsTest, SearchByTextTellsTheUIWhenItWentOut) {
  ui_.calls.clear();
  EXPECT_EQ(messenger_->SearchBuddyViaHost2({}, u"ann"), 1);
  EXPECT_EQ(ui_.calls, std::vector<std::string>{"searchdone ann"});
  EXPECT_EQ(messenger_->SearchBuddyViaHost(u"key"), 1);
  EXPECT_EQ(ui_.calls.size(), 1u);
  messenger_.reset();
  Make();
  SignInWith(nullptr);
  ui_.calls.clear();
  EXPECT_EQ(messenger_->SearchBuddyViaHost2({}, u"ann"), 0);
  EXPECT_TRUE(ui_.calls.empty());
}

}  // namespace
}  // namespace contacts_test
}  // namespace messenger_test
