#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "messenger_store/buddy_order.h"
#include "messenger_store/myself.h"
#include "messenger_store/subscribe_request.h"
#include "model_fakes.h"

namespace model_test {
namespace {

TEST(BuddyModel, DisplayNameInThisEdition) {
  struct Case {
    const char16_t* first;
    const char16_t* last;
    const char16_t* screen;
    const char16_t* shown;
  } cases[] = {
      {u"Ann", u"Lee", u"ann@x", u"Ann"}, {u"", u"Lee", u"", u"Lee"},       {u"Ann", u"", u"", u"Ann"},
      {u"", u"", u"ann@x", u"ann@x"},     {u"", u"", u"annlee", u"mail@x"},
  };
  for (const auto& c : cases) {
    CKeluBuddy b(nullptr);
    b.SetJidAndEmail(u"j@x", u"mail@x");
    b.SetFirstName(c.first);
    b.SetLastName(c.last);
    b.SetScreenName(c.screen);
    EXPECT_EQ(b.GetDisplayName(), c.shown) << Hux::Utf16ToUtf8(c.screen);
  }
}

TEST(BuddyModel, PolicyGrammar) {
  struct Case {
    const char16_t* text;
    int mode;
    const char16_t* cid;
    int present;
  } cases[] = {
      {u" e2e : force ; cid : dev-1 ", 2, u"dev-1", 1},
      {u"e2e:optional", 1, u"old", 1},
      {u"e2e:sometimes;cid:dev-2", 0, u"dev-2", 1},
      {u"", 1, u"old", 0},
      {u"e2e:;cid:", 1, u"old", 1},
      {u":force;e2e", 1, u"old", 1},
      {u"e2e:force;e2e:none;cid:a:b", 0, u"a:b", 1},
      {u";;x:y;", 1, u"old", 1},
  };
  for (const auto& c : cases) {
    E2EPolicyRecord p;
    p.mode = 1;
    p.clientId = u"old";
    p.present = 1;
    p.Parse(c.text);
    EXPECT_EQ(p.mode, c.mode) << Hux::Utf16ToUtf8(c.text);
    EXPECT_EQ(p.clientId, c.cid) << Hux::Utf16ToUtf8(c.text);
    EXPECT_EQ(p.present, c.present) << Hux::Utf16ToUtf8(c.text);
  }
  E2EPolicyRecord p;
  p.mode = 2;
  p.clientId = u"d";
  EXPECT_EQ(p.Format(), u"e2e:force;cid:d");
  p.mode = 7;
  p.clientId = u"";
  EXPECT_EQ(p.Format(), u"e2e:none");
}

TEST(BuddyModel, PresenceTables) {
  const int show[][2] = {{-1, 0}, {0, 3}, {1, 3}, {2, 1}, {3, 2}, {4, 4}, {5, 0}};
  for (const auto& s : show) EXPECT_EQ(XmppShowToPresence(s[0]), s[1]) << s[0];
  // current, incoming, combined
  const int combine[][3] = {{3, 0, 3}, {0, 1, 1}, {2, 3, 3}, {4, 1, 1}, {1, 2, 2}, {1, 3, 3},
                            {1, 4, 1}, {3, 2, 2}, {3, 4, 3}, {3, 1, 3}, {9, 3, 9}};
  for (const auto& c : combine) EXPECT_EQ(CombinePresence(c[0], c[1]), c[2]) << c[0] << "+" << c[1];
  const int own[][2] = {{0, 5}, {1, 2}, {2, 3}, {3, 0}, {4, 4}};
  for (const auto& o : own) EXPECT_EQ(MapPresenceToXmppValue(o[0]), o[1]);
  EXPECT_EQ(ResourceDeviceKind(u"KeluChat_pc"), kResourceDesktop);
  EXPECT_EQ(ResourceDeviceKind(u"x_pad_mobile"), kResourceTablet);
  EXPECT_EQ(ResourceDeviceKind(u"x_mobile"), kResourcePhone);
  EXPECT_EQ(ResourceDeviceKind(u"web"), kResourceOther);
  EXPECT_EQ(MakeOwnResourceRecord().name, u"KeluChat_pc");
}

TEST(BuddyModel, PresenceAcrossDevices) {
  CKeluBuddy b(nullptr);
  BuddyChange change = b.UpdateResourcePresence(u"c_pc", u"at desk", 0, u"e2e:force;cid:pc-1");
  EXPECT_EQ(change, BuddyChange(1, 1));
  EXPECT_EQ(b.GetPresence(), kPresenceOnline);
  EXPECT_EQ(b.GetE2EMode(), 2);
  EXPECT_EQ(b.GetDesktopClientId(), u"pc-1");

  // A phone coming online while the desktop is online leaves the desktop's presence.
  change = b.UpdateResourcePresence(u"c_mobile", u"", 2, u"");
  EXPECT_EQ(change.first, 1);  // on-phone was new
  EXPECT_EQ(b.GetPresence(), kPresenceOnline);
  EXPECT_TRUE(b.IsOnMobileDevice());
  EXPECT_EQ(b.GetSignature(), u"at desk");

  // An update to extended away or do-not-disturb from the phone wins.
  b.UpdateResourcePresence(u"c_mobile", u"driving", 3, u"");
  EXPECT_EQ(b.GetPresence(), kPresenceExtendedAway);
  EXPECT_EQ(b.GetSignature(), u"driving");
  b.UpdateResourcePresence(u"c_mobile", u"", 2, u"");
  EXPECT_EQ(b.GetPresence(), kPresenceExtendedAway);  // away from the phone does not override the desktop

  // Show 5 for a tablet the buddy does not have adds nothing.
  size_t before = b.ResourceCount();
  EXPECT_EQ(b.UpdateResourcePresence(u"c_pad", u"", 5, u""), BuddyChange(0, 0));
  EXPECT_EQ(b.ResourceCount(), before);

  EXPECT_EQ(b.RemoveDeviceResource(u"c_mobile"), 1);
  EXPECT_FALSE(b.IsOnMobileDevice());
  EXPECT_EQ(b.RemoveDeviceResource(u"c_pc"), 0);
  b.ClearResources();
  EXPECT_EQ(b.GetPresence(), kPresenceOffline);
  b.SetPresenceOverride(1);
  EXPECT_EQ(b.GetPresence(), kPresenceOnline);
}

// A resource is one per name; a contact keeps the ones heard from last, and what it derives from its
// resources (policy, desktop presence) follows the ones it keeps.
TEST(BuddyModel, ResourcesAreOnePerNameAndBoundedKeepingTheNewest) {
  CKeluBuddy b(nullptr);
  b.AddResource(5, u"desk_pc", u"", 0, u"e2e:force;cid:pc-1");
  b.AddResource(5, u"desk_pc", u"", 0, u"e2e:force;cid:pc-1");  // the roster's list again
  EXPECT_EQ(b.ResourceCount(), 1u);
  EXPECT_TRUE(b.IsOnPc());
  EXPECT_TRUE(b.HasE2EPolicy());
  EXPECT_TRUE(b.HasOnlineE2EPolicy());

  const auto name = [](size_t i) { return Hux::CStringW(Hux::Utf8ToUtf16("dev" + std::to_string(i) + "_mobile")); };
  for (size_t i = 0; i + 1 < kMaxResourcesPerBuddy; ++i) b.UpdateResourcePresence(name(i), u"", 2, u"");
  EXPECT_EQ(b.ResourceCount(), kMaxResourcesPerBuddy);
  // Heard from again, the desktop is among the newest; the phone heard from longest ago leaves instead.
  b.UpdateResourcePresence(u"desk_pc", u"", 0, u"e2e:force;cid:pc-1");
  b.UpdateResourcePresence(name(kMaxResourcesPerBuddy), u"", 2, u"");
  EXPECT_EQ(b.ResourceCount(), kMaxResourcesPerBuddy);
  EXPECT_EQ(b.FindResource(name(0)), nullptr);
  ASSERT_NE(b.FindResource(u"desk_pc"), nullptr);
  EXPECT_EQ(b.PresenceOfResource(name(1)), kPresenceAway);

  // Once the desktop is the oldest and new names keep coming, it leaves with its policy.
  for (size_t i = 0; i < kMaxResourcesPerBuddy; ++i) b.UpdateResourcePresence(name(1000 + i), u"", 2, u"");
  EXPECT_EQ(b.ResourceCount(), kMaxResourcesPerBuddy);
  EXPECT_EQ(b.FindResource(u"desk_pc"), nullptr);
  EXPECT_EQ(b.PresenceOfResource(u"desk_pc"), kPresenceOffline);
  EXPECT_FALSE(b.IsOnPc());
  EXPECT_FALSE(b.HasE2EPolicy());
  EXPECT_FALSE(b.HasOnlineE2EPolicy());

  // A policy for every resource counts them all, online or not.
  b.ApplyPolicyText(u"e2e:optional");
  EXPECT_TRUE(b.HasE2EPolicy());
  EXPECT_TRUE(b.HasOnlineE2EPolicy());
  b.ClearResources();
  EXPECT_EQ(b.ResourceCount(), 0u);
  EXPECT_FALSE(b.HasE2EPolicy());
}

// What a contact derives from its resources follows each resource's last presence: one that went offline or
// came back without a policy counts no more, a policy set again replaces the last, and removing one device
// leaves the others.
TEST(BuddyModel, ResourceCountsFollowEachResourcesLastPresence) {
  // A resource heard from twice: what the contact derives holds after the first presence, not after the second.
  struct Case {
    const char* what;
    const char16_t* resource;
    const char16_t* firstPolicy;
    int secondShow;  // 5: offline
    const char16_t* secondPolicy;
    int (CKeluBuddy::*derived)() const;
  };
  for (const Case& c : {
           Case{"a phone with a policy goes offline", u"c_mobile", u"e2e:force;cid:m", 5, u"e2e:force;cid:m",
                &CKeluBuddy::HasOnlineE2EPolicy},
           Case{"the desktop goes offline", u"c_pc", u"", 5, u"", &CKeluBuddy::IsOnPc},
           Case{"the desktop's policy is gone from its next presence", u"c_pc", u"e2e:force;cid:pc", 0, u"",
                &CKeluBuddy::HasE2EPolicy},
       }) {
    SCOPED_TRACE(c.what);
    CKeluBuddy b(nullptr);
    b.UpdateResourcePresence(c.resource, u"", 0, c.firstPolicy);
    EXPECT_TRUE((b.*c.derived)());
    b.UpdateResourcePresence(c.resource, u"", c.secondShow, c.secondPolicy);
    EXPECT_FALSE((b.*c.derived)());
  }
  {
    SCOPED_TRACE("a policy applied twice, then an empty one");
    CKeluBuddy b(nullptr);
    b.AddResource(0, u"c_pc", u"", 0, u"");
    b.ApplyPolicyText(u"e2e:optional");
    b.ApplyPolicyText(u"e2e:optional");
    EXPECT_TRUE(b.HasE2EPolicy());
    b.ApplyPolicyText(u"");
    EXPECT_FALSE(b.HasE2EPolicy());
    EXPECT_FALSE(b.HasOnlineE2EPolicy());
  }
  {
    SCOPED_TRACE("the phone removed, the desktop heard from first stays");
    CKeluBuddy b(nullptr);
    b.UpdateResourcePresence(u"c_pc", u"", 0, u"");
    b.UpdateResourcePresence(u"c_mobile", u"", 0, u"");
    EXPECT_EQ(b.RemoveDeviceResource(u"c_mobile"), 1);
    EXPECT_EQ(b.FindResource(u"c_mobile"), nullptr);
    EXPECT_NE(b.FindResource(u"c_pc"), nullptr);
    EXPECT_TRUE(b.IsOnPc());
    EXPECT_EQ(b.GetPresence(), kPresenceOnline);
  }
}

TEST(BuddyModel, NamePartsSetThePriority) {
  struct Case {
    std::vector<Hux::CStringW> words;
    int match;
    int priority;
  } cases[] = {
      {{}, 1, 9999},          {{u"ann"}, 1, 0},        {{u"nna"}, 1, 3},        {{u"lee"}, 1, 1},
      {{u"ee"}, 1, 7},        {{u"ann", u"le"}, 1, 0}, {{u"ann", u"ee"}, 0, 9999}, {{u"zz"}, 0, 9999},
      {{u"annl"}, 1, 9999},   {{u"a", u"b", u"c"}, 0, 9999},
  };
  for (const auto& c : cases) {
    CKeluBuddy b(nullptr);
    b.SetFirstName(u"Annna");
    b.SetLastName(u"Lee");
    b.SetScreenName(u"annlee@x");
    EXPECT_EQ(b.MatchesNameParts(c.words, 0), c.match) << c.words.size();
    EXPECT_EQ(b.GetSortPriority(), c.priority) << (c.words.empty() ? "" : Hux::Utf16ToUtf8(c.words[0].view()));
  }
  CKeluBuddy b(nullptr);
  b.SetFirstName(u"Bob");
  b.SetLastName(u"Leeson");
  EXPECT_TRUE(b.MatchesNameParts({u"lee"}, 0));
  EXPECT_EQ(b.GetSortPriority(), 1);
  EXPECT_TRUE(b.MatchesKeyword(u"ees"));
  EXPECT_FALSE(b.MatchesKeyword(u"x"));
  // The texts are folded to lower case; the keyword comes lower-cased.
  for (const char16_t* keyword : {u"bob", u"leeson", u"son", u"ob"}) EXPECT_TRUE(b.MatchesKeyword(keyword));
  for (const char16_t* keyword : {u"Bob", u"bobb", u"leesons", u"bl"}) EXPECT_FALSE(b.MatchesKeyword(keyword));
}

TEST(BuddyModel, AvatarUrlAndRowRoundTrip) {
  CKeluBuddy b(nullptr);
  b.SetJidAndEmail(u"j@x", u"m@x");
  b.SetAvatarUrl(u"https://a/1");
  EXPECT_EQ(b.GetLargeAvatarUrl(), u"https://a/1?type=large");
  b.SetLargeAvatarPath(u"/nonexistent/large.png");
  b.SetAvatarUrl(u"https://a/1");
  BuddyRow row;
  b.SaveToRow(row);
  EXPECT_EQ(row.local_large_avatar_path, u"/nonexistent/large.png");
  b.SetAvatarUrl(u"https://a/2");
  b.SaveToRow(row);
  EXPECT_EQ(row.local_large_avatar_path, u"");

  b.SetE2EMode(2);
  b.SetScreenName(u"plain");
  b.SetClientIds(u"d", u"p", u"t");
  b.SetLargeAvatarPath(u"/kept.png");
  b.SaveToRow(row);
  EXPECT_EQ(row.mode_bits, 1u);
  EXPECT_EQ(row.screen_name, u"");
  CKeluBuddy loaded(nullptr);
  loaded.LoadFromRow(row);
  BuddyRow again;
  loaded.SaveToRow(again);
  EXPECT_EQ(again, row);
  EXPECT_EQ(loaded.GetE2EMode(), 2);
}

// A contact's profile texts are kept together: each answers the stored value, a change of one answers the new
// text and leaves every other as it was, and texts set empty read back empty. The texts are long enough to
// live outside a string object, and the changes grow, shrink and empty them.
TEST(BuddyModel, EachProfileTextAnswersItsOwnValueThroughChangesOfTheOthers) {
  BuddyRow row;
  row.jid = u"ann.lee.of.the.north@chat.example.com";
  row.email = u"ann.lee@mail.example.com";
  row.phone = u"+44 20 7946 0000";
  row.first_name = u"Annabel Josephine";
  row.last_name = u"Lee-Montgomery";
  row.screen_name = u"ann@screen.example.com";
  row.avatar_url = u"https://avatars.example.com/ann";
  const auto profileOf = [](const BuddyRow& r) {
    return std::vector<Hux::CStringW>{r.jid, r.email, r.phone, r.first_name, r.last_name, r.screen_name, r.avatar_url};
  };
  const auto answered = [](const CKeluBuddy& b) {
    return std::vector<Hux::CStringW>{b.GetJid(),      b.GetEmail(),      b.GetPhoneNumber(), b.GetFirstName(),
                                      b.GetLastName(), b.GetScreenName(), b.GetAvatarUrl()};
  };
  CKeluBuddy b(nullptr);
  b.LoadFromRow(BuddyRow(row));
  EXPECT_EQ(answered(b), profileOf(row));
  EXPECT_EQ(b.ProfileView(kProfileJid), row.jid.view());
  EXPECT_EQ(b.GetDisplayName(), u"Annabel Josephine");

  struct Change {
    const char* what;
    void (*apply)(CKeluBuddy&);
    void (*expect)(BuddyRow&);
  } changes[] = {
      {"first name longer", [](CKeluBuddy& c) { c.SetFirstName(u"Annabel Josephine Catherine"); },
       [](BuddyRow& r) { r.first_name = u"Annabel Josephine Catherine"; }},
      {"last name shorter", [](CKeluBuddy& c) { c.SetLastName(u"Lee"); }, [](BuddyRow& r) { r.last_name = u"Lee"; }},
      {"phone emptied", [](CKeluBuddy& c) { c.SetPhoneNumber(u""); }, [](BuddyRow& r) { r.phone = u""; }},
      {"screen name", [](CKeluBuddy& c) { c.SetScreenName(u"annie@screen.example.com"); },
       [](BuddyRow& r) { r.screen_name = u"annie@screen.example.com"; }},
      {"avatar url", [](CKeluBuddy& c) { c.SetAvatarUrl(u"https://avatars.example.com/ann/2"); },
       [](BuddyRow& r) { r.avatar_url = u"https://avatars.example.com/ann/2"; }},
      {"jid and email",
       [](CKeluBuddy& c) { c.SetJidAndEmail(u"ann@chat.example.com", u"ann.lee.montgomery@mail.example.com"); },
       [](BuddyRow& r) {
         r.jid = u"ann@chat.example.com";
         r.email = u"ann.lee.montgomery@mail.example.com";
       }},
      {"the same first name again", [](CKeluBuddy& c) { c.SetFirstName(u"Annabel Josephine Catherine"); },
       [](BuddyRow&) {}},
      {"phone set again", [](CKeluBuddy& c) { c.SetPhoneNumber(u"+1 555 0100 2000"); },
       [](BuddyRow& r) { r.phone = u"+1 555 0100 2000"; }},
  };
  for (const Change& change : changes) {
    change.apply(b);
    change.expect(row);
    EXPECT_EQ(answered(b), profileOf(row)) << change.what;
  }

  // A vCard replaces them all; one with every text empty but a name clears the rest.
  TenStringRecord vcard;
  vcard.texts[kProfileJid] = u"ann@chat.example.com";
  vcard.texts[kProfileFirstName] = u"A";
  ASSERT_EQ(b.ApplyVCard(vcard, nullptr), 1);
  EXPECT_EQ(answered(b), (std::vector<Hux::CStringW>{u"ann@chat.example.com", u"", u"", u"A", u"", u"", u""}));
  b.SetJidAndEmail(u"", u"");
  b.SetFirstName(u"");
  EXPECT_EQ(answered(b), std::vector<Hux::CStringW>(7));
  b.SetLastName(u"Lee");
  EXPECT_EQ(answered(b), (std::vector<Hux::CStringW>{u"", u"", u"", u"", u"Lee", u"", u""}));
}

// A contact made from a plain row holds no state for presences or rarely set texts; a row carrying any one
// of those comes back whole, and a plain row read over a contact that held them clears them.
TEST(BuddyModel, RareStateIsMadeOnlyForTheTextsARowCarries) {
  BuddyRow plain;
  plain.jid = u"j@x";
  plain.email = u"m@x";
  plain.first_name = u"Ann";
  plain.last_name = u"Lee";
  plain.avatar_url = u"";
  struct Case {
    const char* what;
    void (*set)(BuddyRow&);
  } cases[] = {
      {"local avatar", [](BuddyRow& r) { r.local_avatar_path = u"/a.png"; }},
      {"large avatar url", [](BuddyRow& r) { r.large_avatar_url = u"https://a/l"; }},
      {"large avatar path", [](BuddyRow& r) { r.local_large_avatar_path = u"/l.png"; }},
      {"avatar url", [](BuddyRow& r) { r.avatar_url = u"https://a/1"; }},
      {"desktop id", [](BuddyRow& r) { r.desktop_client_id = u"d"; }},
      {"phone id", [](BuddyRow& r) { r.phone_client_id = u"p"; }},
      {"tablet id", [](BuddyRow& r) { r.tablet_client_id = u"t"; }},
      {"device list", [](BuddyRow& r) { r.device_list_version = u"v1"; }},
      {"device list time", [](BuddyRow& r) { r.device_list_sync_time = 77; }},
      {"text a", [](BuddyRow& r) { r.extra_text1 = u"a"; }},
      {"text b", [](BuddyRow& r) { r.extra_text2 = u"b"; }},
      {"text c", [](BuddyRow& r) { r.extra_text3 = u"c"; }},
      {"text d", [](BuddyRow& r) { r.extra_text4 = u"d"; }},
      {"stored value", [](BuddyRow& r) { r.stored_value = 9; }},
      {"profile text 8", [](BuddyRow& r) { r.profile_text8 = u"eight"; }},
      {"profile text 9", [](BuddyRow& r) { r.profile_text9 = u"a;b"; }},
  };
  CKeluBuddy bare(nullptr);
  bare.LoadFromRow(BuddyRow(plain));
  EXPECT_FALSE(bare.HoldsRareState());
  EXPECT_FALSE(bare.HoldsPresenceState());
  BuddyRow saved;
  bare.SaveToRow(saved);
  EXPECT_EQ(saved, plain);
  for (const Case& c : cases) {
    BuddyRow row = plain;
    c.set(row);
    CKeluBuddy copied(nullptr);
    copied.LoadFromRow(row);
    CKeluBuddy taken(nullptr);
    taken.LoadFromRow(BuddyRow(row));
    for (CKeluBuddy* b : {&copied, &taken}) {
      EXPECT_TRUE(b->HoldsRareState()) << c.what;
      BuddyRow again;
      b->SaveToRow(again);
      // An avatar URL alone also names its large picture.
      if (!row.avatar_url.IsEmpty()) row.large_avatar_url = row.avatar_url + u"?type=large";
      EXPECT_EQ(again, row) << c.what;
      b->LoadFromRow(plain);
      b->SaveToRow(again);
      // A row without them keeps the large picture's URL and path the buddy had.
      BuddyRow expected = plain;
      expected.large_avatar_url = row.large_avatar_url;
      expected.local_large_avatar_path = row.local_large_avatar_path;
      EXPECT_EQ(again, expected) << c.what;
    }
  }
}

// The status text outlives a sign-out's clearing of resources; without one nothing of the presences stays.
TEST(BuddyModel, ClearingResourcesKeepsOnlyTheStatusText) {
  CKeluBuddy quiet(nullptr);
  quiet.AddResource(0, u"c_mobile", u"", 0, u"e2e:force;cid:m");
  EXPECT_TRUE(quiet.HoldsPresenceState());
  quiet.ClearResources();
  EXPECT_FALSE(quiet.HoldsPresenceState());
  EXPECT_EQ(quiet.ResourceCount(), 0u);
  EXPECT_FALSE(quiet.HasE2EPolicy());

  CKeluBuddy talking(nullptr);
  talking.AddResource(0, u"c_pc", u"at desk", 0, u"e2e:force;cid:pc");
  talking.ClearResources();
  EXPECT_EQ(talking.GetSignature(), u"at desk");
  EXPECT_EQ(talking.ResourceCount(), 0u);
  EXPECT_FALSE(talking.IsOnPc());
  EXPECT_FALSE(talking.HasE2EPolicy());
  EXPECT_FALSE(talking.HasOnlineE2EPolicy());
  EXPECT_EQ(talking.GetDesktopClientId(), u"pc");
  // Heard from again, the contact counts only the new resource.
  talking.AddResource(0, u"c_pc", u"back", 0, u"");
  EXPECT_EQ(talking.ResourceCount(), 1u);
  EXPECT_TRUE(talking.IsOnPc());
  EXPECT_FALSE(talking.HasE2EPolicy());
  EXPECT_EQ(talking.GetSignature(), u"back");
}

TEST(BuddyModel, SharedListEntries) {
  CKeluBuddy b(nullptr);
  EXPECT_FALSE(b.SharesListEntry(u"a"));
  BuddyRow row;
  row.profile_text9 = u" a ; b;;";
  b.LoadFromRow(row);
  EXPECT_TRUE(b.SharesListEntry(u"x; b "));
  EXPECT_FALSE(b.SharesListEntry(u"x;;"));
}

// Both orders stay strict weak orders with jids that have no buddy.
template <typename Less>
void ExpectStrictWeakOrder(const std::vector<Hux::CStringW>& jids, const Less& less) {
  for (const auto& a : jids) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : jids) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a));
      }
      for (const auto& c : jids) {
        bool abEq = !less(a, b) && !less(b, a);
        bool bcEq = !less(b, c) && !less(c, b);
        if (abEq && bcEq) {
          EXPECT_TRUE(!less(a, c) && !less(c, a));
        }
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
      }
    }
  }
}

TEST(BuddyOrder, ComparatorsSortListsWithMissingEntries) {
  FakeBuddyStore store;
  CKeluBuddy* ann = store.Add(u"ann@x", u"Ann");
  ann->SetSortPriority(1);
  store.Add(u"bob@x", u"bob");
  CKeluBuddy* cid = store.Add(u"cid@x", u"Cid");
  cid->UpdateResourcePresence(u"c_pc", u"", 0, u"");
  store.Add(u"dan@x", u"");
  std::vector<Hux::CStringW> jids = {u"ann@x", u"gone1@x", u"bob@x", store.myJid, u"cid@x",
                                     u"gone2@x", u"dan@x", u"ANN@x"};
  int flag = 0;
  BuddyLessByPriority byPriority(&store, &flag);
  BuddyLessByKeyword byKeyword(&store, u"b", &flag);
  ExpectStrictWeakOrder(jids, byPriority);
  ExpectStrictWeakOrder(jids, byKeyword);
  ExpectStrictWeakOrder(jids, BuddyLessByPriority(nullptr, nullptr));

  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<Hux::CStringW> list;
    for (int i = 0; i < 40; ++i) list.push_back(jids[rng() % jids.size()]);
    std::shuffle(list.begin(), list.end(), rng);
    std::sort(list.begin(), list.end(), byPriority);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), byPriority));
    std::sort(list.begin(), list.end(), byKeyword);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), byKeyword));
  }
  std::vector<Hux::CStringW> sorted = {u"gone1@x", u"bob@x", u"cid@x", u"ann@x", u"dan@x"};
  std::stable_sort(sorted.begin(), sorted.end(), byPriority);
  EXPECT_EQ(sorted, (std::vector<Hux::CStringW>{u"ann@x", u"cid@x", u"bob@x", u"dan@x", u"gone1@x"}));
  std::stable_sort(sorted.begin(), sorted.end(), byKeyword);
  EXPECT_EQ(sorted.front(), u"bob@x");
  EXPECT_EQ(sorted.back(), u"gone1@x");
  EXPECT_EQ(flag, 1);
}

TEST(SignedInUser, ReadsTheApplicationEachTime) {
  FakeMessagerUtil util;
  util.jid = u"me@x";
  util.firstName = u"Me";
  CMyself me;
  me.SetPhoneNumber(u"+1");
  me.SetProfileText8(u"sig");
  me.SetSource(1, &util);
  EXPECT_EQ(me.GetJid(), u"me@x");
  util.jid = u"";
  EXPECT_EQ(me.GetJid(), u"");
  EXPECT_EQ(util.jidReads, 2);
  EXPECT_EQ(util.lastKind, 1);
  EXPECT_EQ(me.GetDisplayName(), u"Me");
  me.SetSource(0, nullptr);
  EXPECT_EQ(me.GetFirstName(), u"");
  EXPECT_EQ(me.GetPhoneNumber(), u"+1");
  EXPECT_EQ(me.GetProfileText8(), u"sig");
  EXPECT_EQ(me.GetSortPriority(), 9999);
}

// The answer is what the application returns, whether it wrote the text it was handed or answers with one of its
// own; handed back unwritten, the text answers empty, never with the previous read.
TEST(SignedInUser, KeepsTheReturnedAnswer) {
  struct Util : FakeMessagerUtil {
    Hux::CStringW& GetMyMessengerIdOrPhone(Hux::CStringW& out, int) override { return ownText ? own : out; }
    bool ownText = true;
    Hux::CStringW own = u"own.user@example.org";
  } util;
  CMyself me;
  me.SetSource(1, &util);
  EXPECT_EQ(me.GetJid(), u"own.user@example.org");
  util.own = u"other.user@example.org";
  EXPECT_EQ(me.GetJid(), u"other.user@example.org");
  util.ownText = false;
  EXPECT_EQ(me.GetJid(), u"");
}

TEST(SubscribeRequests, NewerFirstByWholeSeconds) {
  CKeluSubsrcibeRequest a, b, c;
  a.SetTime(Hux::Time::FromTimeT(100) + Hux::TimeDelta::FromMilliseconds(10));
  b.SetTime(Hux::Time::FromTimeT(100) + Hux::TimeDelta::FromMilliseconds(900));
  c.SetTime(Hux::Time::FromTimeT(101));
  int flag = 0;
  EXPECT_FALSE(SubscribeRequestNewerFirst(&a, &b, &flag));
  EXPECT_FALSE(SubscribeRequestNewerFirst(&b, &a, &flag));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(SubscribeRequestNewerFirst(&c, &a, nullptr));
  EXPECT_FALSE(SubscribeRequestNewerFirst(nullptr, &a, nullptr));
  EXPECT_EQ(a.GetValueA(), 3);
  EXPECT_EQ(a.GetRowId(), -1);
  a.MarkHandled();
  EXPECT_TRUE(a.IsHandled());
}

}  // namespace
}  // namespace model_test
