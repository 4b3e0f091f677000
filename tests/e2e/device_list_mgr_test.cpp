// The peer device-list manager: answers from memory and the store, the server request (type 1002), the
// 24-hour staleness edge, version diffs and the one-certificate rules.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "e2e/msg_device_list_mgr.h"
#include "hux/string_convert.h"
#include "messenger_store/containers.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/kelu_buddy.h"
#include "platform/testing/e2e_key_directory.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/manual_loop.h"
#include "qv_webservice/web_service_api.h"

namespace {

using namespace ns_kelu_messager;
using Hux::CStringA;
using Hux::CStringW;
using QV_webservice::PeerDeviceAnswerItem;

E2EPeerDeviceRecord Device(const CStringW& jid, const CStringW& serial, const CStringW& privateKey = {}) {
  E2EPeerDeviceRecord d;
  d.UserJid = jid;
  d.DeviceId = u"dev-" + serial;
  d.CertSerial = serial;
  d.Certificate = u"cert-" + serial;
  d.PrivateKey = privateKey;
  return d;
}

class FakeStore : public IMSGDeviceListDBAPI {
 public:
  std::map<CStringW, E2EDeviceMap> rows;
  int loadResult = 1;  // forced answer for users without rows: 0 none, -1 failure
  int addResult = 7;
  int updateResult = 1;
  int adds = 0, updates = 0;
  int depth = 0, begins = 0, writesOutside = 0;

  int LoadDevices(const CStringW& jid, std::map<CStringW, E2EPeerDeviceRecord>& out) override {
    auto it = rows.find(jid);
    if (it == rows.end()) return loadResult == 1 ? 0 : loadResult;
    out = it->second;
    return static_cast<int>(out.size());
  }
  int LoadDevice(E2EPeerDeviceRecord& device) override {
    auto it = rows.find(device.UserJid);
    if (it == rows.end() || !it->second.count(device.CertSerial)) return 0;
    device = it->second[device.CertSerial];
    return 1;
  }
  int AddDevice(const E2EPeerDeviceRecord&, int) override {
    ++adds;
    if (!depth) ++writesOutside;
    return addResult;
  }
  int UpdateDevice(const E2EPeerDeviceRecord&, int) override {
    ++updates;
    if (!depth) ++writesOutside;
    return updateResult;
  }
  int DeleteDevices(const CStringW&, const CStringW&) override { return 1; }
  int ClearDevices() override { return 1; }
  int BeginTransaction() override {
    ++begins;
    return ++depth;
  }
  int EndTransaction() override { return depth > 0 ? depth-- : 0; }
};

class FakeRequests : public QV_webservice::IWebServiceIface9 {
 public:
  bool accept = true;
  std::vector<XMS_MyQueryPeerDevicesRequest*> sent;
  int next = 1;

  int SubmitRequest(QV_webservice::BaseRequest* request) override {
    if (!accept) return 0;
    request->requestId = CStringW(Hux::Utf8ToUtf16("req-" + std::to_string(next++)));
    sent.push_back(static_cast<XMS_MyQueryPeerDevicesRequest*>(request));
    return 1;
  }
  QV_webservice::BaseRequest* CancelRequest(const CStringW&, int) override { return nullptr; }
  ~FakeRequests() {
    for (auto* r : sent) delete r;
  }
  // Completes the latest request: the reply hands it to the manager.
  void Answer(std::vector<PeerDeviceAnswerItem> items, int result = 0) {
    XMS_MyQueryPeerDevicesRequest* r = sent.back();
    sent.pop_back();
    r->resultCode = result;
    r->answerItems = std::move(items);
    r->OnRequestDone();
  }
};

class FakeBuddies : public IKeluBuddyContainer {
 public:
  std::map<CStringW, std::unique_ptr<CKeluBuddy>> buddies;
  std::vector<std::pair<CStringW, int>> versionSets;  // (version, persisted)
  const FakeStore* store = nullptr;
  int versionsOutside = 0;  // versions saved outside a store transaction

  CKeluBuddy* Add(const CStringW& jid, const CStringW& version, int64_t syncTime) {
    auto& b = buddies[jid];
    b = std::make_unique<CKeluBuddy>(nullptr);
    b->SetJidAndEmail(jid, u"");
    b->SetDeviceListVersion(version, syncTime);
    return b.get();
  }
  CStringW GetMyJid() override { return u"me@example"; }
  IKeluBuddyExt* GetBuddy(const CStringW& jid, int) override {
    auto it = buddies.find(jid);
    return it == buddies.end() ? nullptr : it->second.get();
  }
  IKeluBuddyExt* FindBuddyByEmail(const CStringW&) override { return nullptr; }
  IKeluBuddyExt* FindBuddyByPhone(const CStringW&) override { return nullptr; }
  IKeluBuddyExt* GetMyself() override { return nullptr; }
  int SetBuddyDeviceListVersion(IKeluBuddyExt* buddy, const CStringW& version, int save) override {
    static_cast<CKeluBuddy*>(buddy)->SetDeviceListVersion(version, Hux::Time::Now().ToTimeT());
    versionSets.push_back({version, save});
    if (save && store && !store->depth) ++versionsOutside;
    return 1;
  }
};

class Observer : public IMSGDeviceListObserver {
 public:
  std::vector<std::pair<CStringW, int>> done;  // (query id, result)
  CStringA lastCertificate;
  void OnCertQueryDone(ICertQueryRequest* q) override {
    done.push_back({q->queryId, q->resultCode});
    if (q->AsOneQuery()) lastCertificate = q->AsOneQuery()->certificate;
  }
};

PeerDeviceAnswerItem Answer(const char* jid, const char* version, std::vector<const char16_t*> serials) {
  PeerDeviceAnswerItem item;
  item.userJid = jid;
  item.version = version;
  for (const char16_t* s : serials) item.devices.push_back({CStringW(u"dev-") + s, s, CStringW(u"cert-") + s});
  return item;
}

class DeviceListMgrTest : public ::testing::Test {
 protected:
  DeviceListMgrTest() {
    mgr_.Init(&observer_, &buddies_, &store_, &requests_);
    mgr_.Reset(u"me@example");
  }
  int64_t Now() const { return Hux::Time::Now().ToTimeT(); }

  hux_test::ScopedFakeClock clock_;
  FakeStore store_;
  FakeRequests requests_;
  FakeBuddies buddies_;
  Observer observer_;
  CMSGDeviceListMgr mgr_;
};

TEST_F(DeviceListMgrTest, ThreeUsersTheFirstUnstoredAllGoToTheServer) {
  const int64_t hourAgo = Now() - 3600;
  buddies_.Add(u"a@example", u"1", hourAgo);
  buddies_.Add(u"b@example", u"2", hourAgo);
  buddies_.Add(u"c@example", u"3", hourAgo);
  store_.rows[u"b@example"] = {{u"b1", Device(u"b@example", u"b1")}};
  store_.rows[u"c@example"] = {{u"c1", Device(u"c@example", u"c1")}};
  auto* query = new CActiveCertQueryRequest("", 0, 0);
  query->AddUsers({u"c@example", u"a@example", u"b@example"});
  ASSERT_EQ(mgr_.QueryCert(query), kCertQuerySent);
  ASSERT_EQ(requests_.sent.size(), 1u);
  const auto& items = requests_.sent.back()->queryItems;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].userJid, "a@example");
  EXPECT_EQ(items[1].userJid, "b@example");
  EXPECT_EQ(items[1].version, "2");
  EXPECT_TRUE(items[2].serials.empty());
  EXPECT_EQ(requests_.sent.back()->typeCode, 1002);

  // The same users with fresh stored lists: answered at once.
  auto* again = new CActiveCertQueryRequest("", 0, 0);
  again->AddUsers({u"b@example", u"c@example"});
  EXPECT_EQ(mgr_.QueryCert(again), kCertQueryAnswered);
  EXPECT_EQ(again->users[u"c@example"].devices.size(), 1u);
  delete again;

  requests_.Answer({Answer("a@example", "5", {u"a1"})});
  ASSERT_EQ(observer_.done.size(), 1u);
  EXPECT_EQ(observer_.done[0], std::make_pair(CStringW(u"req-1"), 0));
  EXPECT_EQ(mgr_.pending_count(), 0u);
  EXPECT_EQ(mgr_.device_lists().at(u"a@example").size(), 1u);
  EXPECT_EQ(buddies_.buddies[u"a@example"]->GetDeviceListVersion(), u"5");
}

TEST_F(DeviceListMgrTest, StalenessEdgeAt24Hours) {
  struct Case {
    const char* name;
    int64_t age;
    bool asked;
  } cases[] = {
      {"23:59:59", 24 * 3600 - 1, false},
      {"24:00:00", 24 * 3600, true},
      {"never synced", Now(), true},
      {"in the future", -60, false},
  };
  for (const Case& c : cases) {
    buddies_.Add(u"b@example", u"2", Now() - c.age);
    store_.rows[u"b@example"] = {{u"b1", Device(u"b@example", u"b1")}};
    CActiveCertQueryRequest* query = new CActiveCertQueryRequest("", 0, 0);
    query->AddUser(u"b@example");
    const int result = mgr_.QueryCert(query);
    EXPECT_EQ(result, c.asked ? kCertQuerySent : kCertQueryAnswered) << c.name;
    if (result != kCertQuerySent) delete query;
    mgr_.Reset(u"me@example");
  }
}

TEST_F(DeviceListMgrTest, LocalOnlyStoreFailureAndRefusals) {
  buddies_.Add(u"b@example", u"2", Now());
  store_.loadResult = -1;  // a store failure counts as loaded
  CActiveCertQueryRequest local("", 0, 1);
  local.AddUser(u"b@example");
  EXPECT_EQ(mgr_.QueryCert(&local), kCertQueryAnswered);
  EXPECT_EQ(local.users[u"b@example"].version, u"2");
  // Nor does a query that may go out ask the server for a user the store failed on but synced lately.
  buddies_.Add(u"c@example", u"4", Now() - 60);
  CActiveCertQueryRequest failed("", 0, 0);
  failed.AddUser(u"c@example");
  EXPECT_EQ(mgr_.QueryCert(&failed), kCertQueryAnswered);
  EXPECT_TRUE(mgr_.device_lists().count(u"c@example"));
  EXPECT_TRUE(requests_.sent.empty());

  // Forced, but the submission is refused: 4 and the caller keeps the query.
  CActiveCertQueryRequest forced("", 1, 0);
  forced.AddUser(u"b@example");
  requests_.accept = false;
  EXPECT_EQ(mgr_.QueryCert(&forced), kCertQueryNotSent);
  // Forced for a user without a buddy: nothing to list.
  CActiveCertQueryRequest nobody("", 1, 0);
  nobody.AddUser(u"x@example");
  EXPECT_EQ(mgr_.QueryCert(&nobody), kCertQueryNotSent);

  CActiveCertQueryRequest empty("", 0, 0);
  EXPECT_EQ(mgr_.QueryCert(&empty), kCertQueryRefused);
  EXPECT_EQ(mgr_.QueryCert(nullptr), kCertQueryRefused);
  CMSGDeviceListMgr unready;
  EXPECT_EQ(unready.QueryCert(&forced), kCertQueryRefused);
}

TEST_F(DeviceListMgrTest, SecondWholeUserQueryWithTheSameSubjectIsPending) {
  buddies_.Add(u"b@example", u"2", Now());
  auto* first = new CActiveCertQueryRequest("b@example", 1, 0);
  first->AddUser(u"b@example");
  ASSERT_EQ(mgr_.QueryCert(first), kCertQuerySent);
  CActiveCertQueryRequest second("b@example", 1, 0);
  second.AddUser(u"b@example");
  EXPECT_EQ(mgr_.QueryCert(&second), kCertQueryPending);
  EXPECT_EQ(second.queryId, u"req-1");
  // Without a subject no such check is made.
  auto* third = new CActiveCertQueryRequest("", 1, 0);
  third->AddUser(u"b@example");
  EXPECT_EQ(mgr_.QueryCert(third), kCertQuerySent);
  // A reset forgets both; their late replies are ignored and freed.
  mgr_.Reset(u"me@example");
  requests_.Answer({Answer("b@example", "3", {u"b1"})});
  requests_.Answer({Answer("b@example", "3", {u"b1"})});
  EXPECT_TRUE(observer_.done.empty());
}

TEST_F(DeviceListMgrTest, VersionDiffAddsAndRemoves) {
  CKeluBuddy* bob = buddies_.Add(u"b@example", u"5", Now());
  store_.rows[u"b@example"] = {{u"b1", Device(u"b@example", u"b1")}, {u"b2", Device(u"b@example", u"b2")}};
  auto* query = new CActiveCertQueryRequest("", 1, 0);
  query->AddUser(u"b@example");
  ASSERT_EQ(mgr_.QueryCert(query), kCertQuerySent);
  // Same version "5", two devices of which b3 is new: b3 added and stored, b1 removed to the archive.
  requests_.Answer({Answer("b@example", "5", {u"b2", u"b3"})});
  const E2EDeviceMap& list = mgr_.device_lists().at(u"b@example");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list.count(u"b2") && list.count(u"b3"));
  EXPECT_EQ(list.at(u"b3").Id, 7);
  EXPECT_TRUE(mgr_.cert_archive().at(u"b@example").count(u"b1"));
  EXPECT_EQ(store_.adds, 1);
  EXPECT_EQ(store_.updates, 1);
  EXPECT_EQ(buddies_.versionSets.back(), std::make_pair(CStringW(u"5"), 1));

  // Same version, no devices: no store write, the version stored again with a fresh sync time.
  clock_.Advance(Hux::TimeDelta::FromMinutes(5));
  PeerDeviceAnswerItem same = Answer("b@example", "5", {});
  EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, same), 1);
  EXPECT_EQ(store_.adds + store_.updates, 2);
  EXPECT_EQ(buddies_.versionSets.back(), std::make_pair(CStringW(u"5"), 1));
  EXPECT_EQ(bob->GetDeviceListSyncTime(), Now());

  // A failed write keeps the new version in memory only, so the next query asks again.
  store_.addResult = -1;
  store_.updateResult = -1;  // a store without its protector answers -1: not stored
  EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, Answer("b@example", "6", {u"b3", u"b4"})), 1);
  EXPECT_EQ(buddies_.versionSets.back(), std::make_pair(CStringW(u"6"), 0));
  EXPECT_EQ(mgr_.device_lists().at(u"b@example").size(), 2u);

  // A device dropped and listed again is no longer archived: a restart would list it once, not also as gone.
  // Its serial has a row already (the archived one), which the store refuses to add again: the device is
  // written over that row, and the list counts as stored.
  store_.addResult = -1;
  store_.updateResult = 1;
  const int updates = store_.updates;
  EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, Answer("b@example", "7", {u"b1", u"b3"})), 1);
  EXPECT_EQ(store_.updates, updates + 2);  // b4 archived, b1 written over its row
  EXPECT_EQ(buddies_.versionSets.back(), std::make_pair(CStringW(u"7"), 1));
  EXPECT_TRUE(mgr_.device_lists().at(u"b@example").count(u"b1"));
  EXPECT_FALSE(mgr_.cert_archive().at(u"b@example").count(u"b1"));
  EXPECT_TRUE(mgr_.cert_archive().at(u"b@example").count(u"b4"));
}

// The devices, the archive rows and the list versions of one server answer are one store transaction, ended
// before the observer hears of the answer.
TEST_F(DeviceListMgrTest, AServerAnswerIsMergedInOneStoreTransaction) {
  buddies_.store = &store_;
  buddies_.Add(u"a@example", u"1", Now());
  buddies_.Add(u"b@example", u"5", Now());
  store_.rows[u"b@example"] = {{u"b1", Device(u"b@example", u"b1")}};
  auto* query = new CActiveCertQueryRequest("", 1, 0);
  query->AddUser(u"a@example");
  query->AddUser(u"b@example");
  ASSERT_EQ(mgr_.QueryCert(query), kCertQuerySent);
  requests_.Answer({Answer("a@example", "2", {u"a1", u"a2"}), Answer("b@example", "6", {u"b2"})});
  EXPECT_EQ(store_.adds, 3);
  EXPECT_EQ(store_.updates, 1);
  EXPECT_EQ(store_.begins, 1);
  EXPECT_EQ(store_.depth, 0);
  EXPECT_EQ(store_.writesOutside, 0);
  EXPECT_EQ(buddies_.versionSets.size(), 2u);
  EXPECT_EQ(buddies_.versionsOutside, 0);
  ASSERT_EQ(observer_.done.size(), 1u);
  EXPECT_EQ(observer_.done[0].second, 0);
}

TEST_F(DeviceListMgrTest, BadAnswersAreRefusedAndChangeNothing) {
  buddies_.Add(u"b@example", u"5", Now());
  store_.rows[u"b@example"] = {{u"b1", Device(u"b@example", u"b1")}};
  CActiveCertQueryRequest local("", 0, 1);
  local.AddUser(u"b@example");
  mgr_.QueryCert(&local);
  struct Case {
    const char* name;
    PeerDeviceAnswerItem item;
  } cases[] = {
      {"repeated serial", Answer("b@example", "6", {u"b2", u"b2"})},
      {"empty serial", Answer("b@example", "6", {u"b2", u""})},
      {"version not a number", Answer("b@example", "6a", {u"b2"})},
      {"empty version", Answer("b@example", "", {u"b2"})},
      {"no buddy", Answer("x@example", "6", {u"x1"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, c.item), 0) << c.name;
    EXPECT_EQ(mgr_.device_lists().at(u"b@example").size(), 1u) << c.name;
    EXPECT_FALSE(mgr_.device_lists().count(u"x@example")) << c.name;
  }
  // A refused answer for a user not yet loaded leaves no empty list that would hide the stored devices.
  buddies_.Add(u"d@example", u"1", Now());
  EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, Answer("d@example", "x", {u"d1"})), 0);
  EXPECT_FALSE(mgr_.device_lists().count(u"d@example"));
  EXPECT_EQ(store_.adds + store_.updates, 0);
  EXPECT_TRUE(buddies_.versionSets.empty());
  // A local version that is not a number refuses too.
  buddies_.Add(u"b@example", u"v5", Now());
  EXPECT_EQ(mgr_.MergeUserDeviceList(nullptr, Answer("b@example", "6", {u"b2"})), 0);

  // A failed request changes no table; the observer sees its code.
  auto* query = new CActiveCertQueryRequest("", 1, 0);
  query->AddUser(u"b@example");
  ASSERT_EQ(mgr_.QueryCert(query), kCertQuerySent);
  requests_.Answer({Answer("b@example", "9", {u"b9"})}, 404);
  EXPECT_EQ(observer_.done.back().second, 404);
  EXPECT_EQ(mgr_.device_lists().at(u"b@example").size(), 1u);
}

TEST_F(DeviceListMgrTest, OneCertificateFromStoreOrServerAndTheSecondQueryIsPending) {
  buddies_.Add(u"b@example", u"5", Now());
  // Only in the store, not in the user's list: answered, now archived, nothing sent.
  store_.loadResult = 1;
  store_.rows[u"b@example"] = {{u"old", Device(u"b@example", u"old")}};
  CActiveCertQueryRequest local("", 0, 1);
  local.AddUser(u"b@example");
  mgr_.QueryCert(&local);
  store_.rows[u"b@example"] = {{u"old", Device(u"b@example", u"old")}, {u"s9", Device(u"b@example", u"s9")}};
  COneCertQueryRequest stored("b@example", "s9");
  EXPECT_EQ(mgr_.QueryCert(&stored), kCertQueryAnswered);
  EXPECT_EQ(stored.certificate, "cert-s9");
  EXPECT_TRUE(mgr_.cert_archive().at(u"b@example").count(u"s9"));
  EXPECT_TRUE(requests_.sent.empty());

  auto* first = new COneCertQueryRequest("b@example", "s1");
  ASSERT_EQ(mgr_.QueryCert(first), kCertQuerySent);
  const auto& items = requests_.sent.back()->queryItems;
  ASSERT_EQ(items.size(), 2u);  // the list too, then the serial
  EXPECT_EQ(items[0].version, "5");
  EXPECT_EQ(items[1].serials, std::vector<CStringA>{"s1"});
  COneCertQueryRequest second("b@example", "s2");
  EXPECT_EQ(mgr_.QueryCert(&second), kCertQueryPending);
  EXPECT_EQ(second.queryId, u"req-1");

  // The answer: only the asked serial answers the query, whatever else comes after it.
  PeerDeviceAnswerItem wrong = Answer("b@example", "", {u"sX"});
  PeerDeviceAnswerItem right = Answer("b@example", "", {u"s1"});
  requests_.Answer({right, wrong});
  EXPECT_EQ(observer_.lastCertificate, "cert-s1");
  EXPECT_EQ(mgr_.cert_archive().at(u"b@example").at(u"s1").AddTime, Now());
}

TEST_F(DeviceListMgrTest, OwnOlderCertificatesKeepTheFirstThreeInByteOrder) {
  E2EDeviceMap own;
  for (const char16_t* s : {u"11", u"3", u"25", u"4", u"100"}) own[s] = Device(u"me@example", s, u"key");
  own[u"cur"] = Device(u"me@example", u"cur");
  store_.rows[u"me@example"] = own;
  CActiveCertQueryRequest local("", 0, 1);
  local.AddUser(u"me@example");
  mgr_.QueryCert(&local);
  EXPECT_EQ(mgr_.GetMyOldCertSerials(), (std::vector<CStringA>{"100", "11", "25"}));
  EXPECT_EQ(mgr_.device_lists().at(u"me@example").size(), 1u);
  E2EPeerDeviceRecord found;
  EXPECT_EQ(mgr_.FindMyOldCert(u"4", &found), 1);
  EXPECT_EQ(found.PrivateKey, u"key");
  EXPECT_EQ(mgr_.FindMyOldCert(u"cur", &found), 0);
  EXPECT_EQ(mgr_.FindMyOldCert(u"", &found), 0);

  E2EMyCertEntry entry;
  entry.certificate = u"cert";
  entry.privateKey = "pk";
  entry.keyPassword = "pw";
  entry.serial = u"S1";
  mgr_.AddMyDevice(u"me@example", u"dev", entry);
  EXPECT_EQ(mgr_.device_lists().at(u"me@example").at(u"S1").PrivateKey, u"pk");
  entry.privateKey = "";
  entry.serial = u"S2";
  mgr_.AddMyDevice(u"me@example", u"dev", entry);
  EXPECT_FALSE(mgr_.device_lists().at(u"me@example").count(u"S2"));
}

// The web-service stand-in answers the manager's requests from its key directory.
TEST(DeviceListStandInTest, DeviceListsAndSingleCertificatesComeFromTheKeyDirectory) {
  hux_test::ManualLoop loop;
  hux_test::FakeWebService ws;
  hux_test::E2EKeyDirectory directory;
  ws.SetE2EDirectory(&directory);
  struct Reg : QV_webservice::XMS_RegMyCert {
    int OnRequestDone() override { return 0; }
  };
  auto registerDevice = [&](const char* jid, const char* device, const char* cert) {
    Reg r;
    r.userId = jid;
    r.deviceId = device;
    r.certificate = cert;
    directory.Answer(&r);
    return r.serial;
  };
  const CStringA a1 = registerDevice("alice@example", "pc", "certA1");
  registerDevice("alice@example", "phone", "certA2");

  FakeStore store;
  FakeBuddies buddies;
  Observer observer;
  buddies.Add(u"alice@example", u"", 0);
  buddies.Add(u"bob@example", u"", 0);
  CMSGDeviceListMgr mgr;
  mgr.Init(&observer, &buddies, &store, ws.Iface9());
  mgr.Reset(u"me@example");
  auto* query = new CActiveCertQueryRequest("alice@example", 0, 0);
  query->AddUser(u"alice@example");
  ASSERT_EQ(mgr.QueryCert(query), kCertQuerySent);
  loop.RunUntilIdle();
  ASSERT_EQ(observer.done.size(), 1u);
  EXPECT_EQ(observer.done[0].second, 0);
  const E2EDeviceMap& alice = mgr.device_lists().at(u"alice@example");
  ASSERT_EQ(alice.size(), 2u);
  EXPECT_EQ(alice.at(CStringW(Hux::Utf8ToUtf16(a1.str()))).Certificate, u"certA1");
  EXPECT_EQ(buddies.buddies[u"alice@example"]->GetDeviceListVersion(), u"2");
  EXPECT_EQ(store.adds, 2);

  // Bob registers later; his certificate is fetched by serial.
  const CStringA b1 = registerDevice("bob@example", "pc", "certB1");
  auto* one = new COneCertQueryRequest("bob@example", b1);
  ASSERT_EQ(mgr.QueryCert(one), kCertQuerySent);
  loop.RunUntilIdle();
  ASSERT_EQ(observer.done.size(), 2u);
  EXPECT_EQ(observer.lastCertificate, "certB1");
  EXPECT_EQ(mgr.device_lists().at(u"bob@example").size(), 1u);  // his list came along
  EXPECT_EQ(mgr.pending_count(), 0u);
}

}  // namespace
