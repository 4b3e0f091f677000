/*
 * Runs several messenger contexts in one process, with a queue in place of the server. A context
 * calls out through the peer that owns it, which acts as both its sink and its web service; the
 * peer queues stanzas and requests in the shared network and records callbacks in plain vectors
 * for tests to read. Pump() drains both queues and calls back into the contexts, which may queue
 * more. Store and buddies belong to the peer rather than the context, so they survive Start(). The
 * network must outlive its peers, because they hold a reference to it and unregister on
 * destruction.
 */
#pragma once
// End-to-end contexts of several users over a stand-in network: the key directory answers the message
// server's requests, a relay carries E2E payloads between the contexts, and each context has its own
// OpenSSL crypto service, store and contacts. Nothing moves until Pump().

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "hux/string_convert.h"
#include "messenger_store/containers.h"
#include "messenger_store/e2e_db_api.h"
#include "messenger_store/kelu_buddy.h"
#include "platform/testing/e2e_key_directory.h"
#include "platform/testing/test_ca.h"
#include "qv_webservice/web_service_api.h"

namespace e2e_test {

using Hux::CStringA;
using Hux::CStringW;
using namespace ns_kelu_messager;

// The messenger database's end-to-end rows, in memory.
class MemoryE2EStore : public IMessengerE2EDBAPI {
 public:
  // Keyed by user jid, then by certificate serial.
  std::map<CStringW, std::map<CStringW, E2EPeerDeviceRecord>> devices;
  std::map<CStringW, WideStringQuad> keyRecords;
  std::vector<E2ESessionKeyRecord> sessionKeys;
  CStringW certificate, privateKey, password, serial;
  int64_t serialTime = 0;
  // Shared by the three clearing methods, so the count alone does not tell which rows were
  // dropped.
  int clears = 0;

  int LoadDevices(const CStringW& jid, std::map<CStringW, E2EPeerDeviceRecord>& out) override {
    auto it = devices.find(jid);
    if (it == devices.end()) return 0;
    out = it->second;
    return static_cast<int>(out.size());
  }
  // The record is both key and result: UserJid and CertSerial must be filled in beforehand.
  // Serials are checked with count() first, because operator[] would insert an empty device for an
  // unknown one.
  int LoadDevice(E2EPeerDeviceRecord& d) override {
    auto it = devices.find(d.UserJid);
    if (it == devices.end() || !it->second.count(d.CertSerial)) return 0;
    d = it->second[d.CertSerial];
    return 1;
  }
  int AddDevice(const E2EPeerDeviceRecord& d, int) override {
    devices[d.UserJid][d.CertSerial] = d;
    return 1;
  }
  // Writes the same way as AddDevice: an unknown serial is inserted and a known one overwritten.
  int UpdateDevice(const E2EPeerDeviceRecord& d, int) override {
    devices[d.UserJid][d.CertSerial] = d;
    return 1;
  }
  int DeleteDevices(const CStringW&, const CStringW&) override { return 1; }
  int ClearDevices() override {
    ++clears;
    devices.clear();
    return 1;
  }
  int SaveKeyRecord(const WideStringQuad& r) override {
    keyRecords[r.s1] = r;
    return 1;
  }
  int LoadKeyRecord(const CStringW& id, WideStringQuad& r) override {
    auto it = keyRecords.find(id);
    if (it == keyRecords.end()) return 0;
    r = it->second;
    return 1;
  }
  int CallE2EStoreWithTwoZeros() override {
    ++clears;
    keyRecords.clear();
    return 1;
  }
  int SaveSessionKey(const E2ESessionKeyRecord& key) override {
    E2ESessionKeyRecord copy = key;
    // Row ids are the position plus one, so the first saved key gets 1 and the second 2. Saving
    // does not look for duplicates: the same key id saved twice makes two rows, which is why tests
    // can compare the vector's size to detect an extra save.
    copy.row_id = static_cast<int32_t>(sessionKeys.size()) + 1;
    sessionKeys.push_back(copy);
    return 1;
  }
  int SaveMyCertificate(const CStringW& c, const CStringW& k, const CStringW& p) override {
    certificate = c;
    privateKey = k;
    password = p;
    return 1;
  }
  // Answers 1 even when nothing was saved; the caller then gets three empty strings.
  int LoadMyCertificate(CStringW& c, CStringW& k, CStringW& p) override {
    c = certificate;
    k = privateKey;
    p = password;
    return 1;
  }
  int LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) override {
    out = sessionKeys;
    return 1;
  }
  int CallE2EStoreNoArgs() override {
    ++clears;
    sessionKeys.clear();
    return 1;
  }
  int LoadMySerial(CStringW& s, int64_t& time) override {
    s = serial;
    time = serialTime;
    return 1;
  }
  int SaveMySerial(const CStringW& s, int64_t time) override {
    serial = s;
    serialTime = time;
    return 1;
  }
  int MarkSessionKeyBound(int32_t) override { return 1; }
  // Writes land in the containers at once, so there is nothing to commit or roll back.
  int BeginTransaction() override { return 1; }
  int EndTransaction() override { return 1; }
};

class MemoryBuddies : public IKeluBuddyContainer {
 public:
  explicit MemoryBuddies(CStringW me) : me_(std::move(me)) {}
  CStringW GetMyJid() override { return me_; }
  // Creates the buddy on first use, so no jid is unknown here. The container keeps ownership; the
  // pointer stays valid as more buddies are added, since the map holds them by unique_ptr.
  IKeluBuddyExt* GetBuddy(const CStringW& jid, int) override {
    auto& b = buddies_[jid];
    if (!b) {
      b = std::make_unique<CKeluBuddy>(nullptr);
      b->SetJidAndEmail(jid, u"");
    }
    return b.get();
  }
  IKeluBuddyExt* FindBuddyByEmail(const CStringW&) override { return nullptr; }
  IKeluBuddyExt* FindBuddyByPhone(const CStringW&) override { return nullptr; }
  IKeluBuddyExt* GetMyself() override { return GetBuddy(me_, 0); }
  int SetBuddyDeviceListVersion(IKeluBuddyExt* buddy, const CStringW& version, int) override {
    // The cast relies on the buddy having come from this container, which makes nothing but
    // CKeluBuddy objects.
    static_cast<CKeluBuddy*>(buddy)->SetDeviceListVersion(version, Hux::Time::Now().ToTimeT());
    return 1;
  }

 private:
  CStringW me_;
  std::map<CStringW, std::unique_ptr<CKeluBuddy>> buddies_;
};

class E2EPeer;

// One stanza on its way: who sent it (the server's view), where to, and what.
struct Stanza {
  // Not owned: the peer must still exist when Pump() reaches the stanza, as the confirmation goes
  // back through it.
  E2EPeer* from = nullptr;
  CStringW destination;
  qvx_xmpp::E2EActionParam payload;
  CStringW messageId;
};

class E2ENetwork {
 public:
  hux_test::TestCA ca;
  hux_test::E2EKeyDirectory directory;
  std::deque<Stanza> stanzas;
  // Requests still queued here are deleted with the network.
  std::deque<std::pair<E2EPeer*, QV_webservice::BaseRequest*>> requests;
  std::vector<E2EPeer*> peers;
  // Group jid to member jids. A destination without an entry is treated as a single user's jid.
  std::map<CStringW, std::vector<CStringW>> groups;
  bool confirmStanzas = true;  // the server acknowledges every stanza it carried
  bool online = true;          // stanzas are refused while false
  int failBinds = 0;           // so many binds answer an error
  // One counter serves stanza ids ("m1") and request ids ("r2") of all peers, so no id comes up
  // twice in a network.
  int nextId = 1;

  ~E2ENetwork();
  void Pump();
};

class E2EPeer : public IMessengerE2ESink, public QV_webservice::IWebServiceIface9 {
 public:
  E2EPeer(E2ENetwork& net, const char16_t* jid, const char16_t* device)
      : net(net), jid(jid), device(device), buddies(jid) {
    net.peers.push_back(this);
    Start();
  }
  // Queued stanzas and requests are not removed, so pump or clear those of this peer before it
  // goes away.
  ~E2EPeer() { std::erase(net.peers, this); }

  // A fresh context over the same store (a restart).
  void Start() {
    ctx = std::make_unique<CMSGE2EContext>();
    ctx->Setup(&crypto, this);
    ctx->SetTrustedCAList({net.ca.cert_pem()});
    ctx->Init(jid, u"pc", u"uid-" + jid, device, device, 0);
  }
  // A certificate from the network's authority, registered on the server: ready after this.
  bool Enroll() {
    hux_test::TestDeviceCert cert = net.ca.Issue(Hux::ToUtf8String(jid));
    ctx->BeginCertGeneration(u"gen-" + device, CStringA(cert.keyPem), CStringA(cert.password));
    // Carries the same id as the call before it, so that the result is matched to that generation.
    // The registration this leads to is answered in the Pump() below.
    ctx->OnCertGenerationResult(u"gen-" + device, 0, CStringA(cert.certPem));
    net.Pump();
    return ctx->IsReady() != 0;
  }
  // Devices of these users as the server lists them.
  void LearnDevices(const std::vector<CStringW>& jids) {
    ctx->QueryCertsOfUsers(CStringA(), jids, 1);
    net.Pump();
  }

  // IMessengerE2ESink.
  IKeluBuddyContainer* GetBuddyContainer() override { return &buddies; }
  IMessengerE2EDBAPI* GetE2EDBAPI() override { return &store; }
  QV_webservice::IWebServiceIface9* GetWebRequestService() override { return this; }
  int SendE2EStanza(const CStringW& destination, const qvx_xmpp::E2EActionParam& payload, CStringW* id) override {
    // Offline, neither the id is set nor the payload recorded, so `sent` holds accepted stanzas
    // alone. Its copies remain after a test clears the network's queue, ready to be replayed.
    if (!net.online) return 0;
    *id = CStringW(Hux::Utf8ToUtf16("m" + std::to_string(net.nextId++)));
    net.stanzas.push_back({this, destination, payload, *id});
    sent.push_back(payload);
    return 1;
  }
  void NotifySessionKeyState(const CStringW& session, const CStringW&, int state, int code) override {
    // Packs both numbers into one: state 2 with code 7 is recorded as 207. They can be told apart
    // while the code stays within 0 to 99.
    states.push_back({session, state * 100 + code});
  }
  void OnE2EKeyResult(const CStringW& keyId, const CStringW&, int code) override {
    keyResults.push_back({keyId, code});
  }
  void OnE2EUndecryptableNotice(const CStringW&, const CStringW& messageId, const CStringW&, int) override {
    undecryptable.push_back(messageId);
  }
  void OnE2EInvitationDone(const CStringW& session) override { invitationsDone.push_back(session); }
  int CallHostWebServiceIface2Op26(int64_t, int64_t) override { return 0; }
  void RetryPendingDecryption() override { ++retries; }
  void OnE2EKeyBound(int ok, const CStringW&, const CStringW& keyId) override { bound.push_back({keyId, ok}); }
  void OnE2EKeyQueryResult(const CStringW& keyId, int found, const CStringW&, int) override {
    queryResults.push_back({keyId, found});
  }
  std::vector<CStringW> GetGroupMembersForE2E(const CStringW& session) override {
    auto it = net.groups.find(session);
    // A session that is no group is its own sole member: for a chat with bob, the list is bob's
    // jid.
    return it == net.groups.end() ? std::vector<CStringW>{session} : it->second;
  }
  int GetE2ECertLifetime() override { return 365 * 24 * 60; }
  int GetE2EKeyRefreshPeriod() override { return refreshPeriod; }
  int HasE2EPolicyText() override { return 1; }

  // IWebServiceIface9: requests wait in the network until Pump().
  int SubmitRequest(QV_webservice::BaseRequest* request) override {
    // A refused request is not queued, so the network does not become responsible for deleting it.
    if (!net.online) return 0;
    request->requestId = CStringW(Hux::Utf8ToUtf16("r" + std::to_string(net.nextId++)));
    net.requests.push_back({this, request});
    return 1;
  }
  QV_webservice::BaseRequest* CancelRequest(const CStringW&, int) override { return nullptr; }

  E2ENetwork& net;
  CStringW jid;
  CStringW device;
  OpenSslCryptoService crypto;
  MemoryE2EStore store;
  MemoryBuddies buddies;
  // Declared after crypto, store and buddies, so it is destroyed before the objects it uses.
  std::unique_ptr<CMSGE2EContext> ctx;
  std::vector<qvx_xmpp::E2EActionParam> sent;
  std::vector<std::pair<CStringW, int>> states, keyResults, bound, queryResults;
  std::vector<CStringW> undecryptable, invitationsDone;
  std::vector<int> handled;  // what each delivered stanza's handler answered
  int retries = 0;
  // Values up to 60, the default 0 included, leave the context on its one-day period.
  int refreshPeriod = 0;  // minutes, as the messenger's settings give it
};

inline E2ENetwork::~E2ENetwork() {
  for (auto& [peer, request] : requests) delete request;
}

// Handles one request or one stanza per round. The limit of 1000 rounds ends an exchange in which
// contexts keep answering each other; whatever is left stays queued.
inline void E2ENetwork::Pump() {
  for (int round = 0; round < 1000 && (!stanzas.empty() || !requests.empty()); ++round) {
    // Requests go first, so certificates and keys asked for by one stanza's handler have arrived
    // before the next stanza is delivered.
    if (!requests.empty()) {
      auto [peer, request] = requests.front();
      // Taken off the queue before it is answered, because OnRequestDone may submit further
      // requests and its callback may delete this one.
      requests.pop_front();
      // The directory is not consulted for a failed bind, so nothing gets bound. With failBinds at
      // 2, two binds fail and the third is answered normally.
      if (request->typeCode == QV_webservice::kRequestBindCertsWithKey && failBinds > 0) {
        --failBinds;
        request->resultCode = 7;
      } else if (!directory.Answer(request)) {
        request->resultCode = 9;
      }
      request->OnRequestDone();
      continue;
    }
    // Copied, since handlers below may push new stanzas while this one is being delivered.
    Stanza s = stanzas.front();
    stanzas.pop_front();
    auto group = groups.find(s.destination);
    // Walks a copy, so a change to the peer list during delivery cannot invalidate the loop.
    for (E2EPeer* to : std::vector<E2EPeer*>(peers)) {
      // Leaves out the sending device, not its user: alice's second device still gets what the
      // first sends to a room she belongs to.
      if (to == s.from) continue;
      bool member = to->jid == s.destination;
      if (group != groups.end()) member = std::count(group->second.begin(), group->second.end(), to->jid) > 0;
      if (!member) continue;
      // The session as the receiver names it: alice's stanza to bob arrives in session alice,
      // while one to a room keeps the room's jid.
      const CStringW session = group != groups.end() ? s.destination : s.from->jid;
      to->handled.push_back(to->ctx->HandleControlMessage(s.from->jid, s.payload, session, to->jid == s.from->jid));
    }
    // Confirmed after delivery, even if no peer matched the destination.
    if (confirmStanzas) s.from->ctx->HandleControlMessageResult(s.messageId, 1, nullptr);
  }
}

}  // namespace e2e_test
