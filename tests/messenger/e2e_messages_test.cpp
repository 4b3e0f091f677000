// Encrypted chat messages in the messenger: a message whose session key is missing is parked by key id
// and stored as it came, and decrypted when the key of that id and owner arrives; the messenger's
// end-to-end settings answer by their floors.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "crypto/openssl_crypto_service.h"
#include "e2e/e2e_records.h"
#include "hux/string_convert.h"
#include "messenger_fakes.h"
#include "qv_webservice/xms_requests.h"

namespace messenger_test {
namespace {

constexpr char kOwner[] = "peer@kelu.example";

class E2EUI : public RecordingUI {
 public:
  void OnE2EMessageEvent(const Hux::CStringW& s, const Hux::CStringW& id, int32_t state) override {
    calls.push_back("e2e " + U8(s) + " " + U8(id) + " " + std::to_string(state));
  }
};

class E2EMessagesTest : public MessengerTest {
 protected:
  E2EMessagesTest() { Start(); }
  // Signs the messenger in with its end-to-end context (again after a restart).
  void Start() {
    messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
    messenger_->SetMsgUI(&ui_);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger_->ApplyUserInfo(info);
    messenger_->E2EContext().Setup(&crypto_, messenger_.get());
    if (key_.IsEmpty()) crypto_.GenerateKey(key_);
    Connect();
  }
  // The host stops and starts again over the same data folder.
  void Restart() {
    messenger_.reset();
    env_.Restart();
    Make();
    Start();
  }

  // A body under the peer's session key `keyId`, as the peer's context sends it.
  qvx_xmpp::IMMessageParam Encrypted(const Hux::CStringW& id, const std::string& text, const Hux::CStringW& keyId) {
    qvx_xmpp::IMMessageParam r = FromPeer(id, u"[encrypted]");
    Hux::CStringA cipher, iv;
    EXPECT_TRUE(crypto_.EncryptNewIV(Hux::CStringA(text), key_, cipher, iv, 1));
    r.e2e.kind = qvx_xmpp::E2EActionParam::kAction;
    r.e2e.action.subKind = 5;
    r.e2e.header.texts[E2EControlRecord::kKeyId] = keyId;
    r.e2e.action.quad.text1 = kOwner;
    EXPECT_TRUE(crypto_.Encode(cipher, r.e2e.action.text1));
    EXPECT_TRUE(crypto_.Encode(iv, r.e2e.action.text2));
    return r;
  }
  CKeluMessage* Receive(const qvx_xmpp::IMMessageParam& r) {
    messenger_->GetXmppWrapper()->OnIMMessage(r);
    return Data().FindMessage(kPeer, r.messageId);
  }
  void KeyArrives(const Hux::CStringW& keyId) {
    E2ESessionKeyRecord record;
    record.key_id = keyId;
    record.session_id = kPeer;
    record.owner = Hux::FromUtf8(kOwner);
    record.key = key_;
    record.creation_time = Hux::Time::Now();
    record.identity_jid = kPeer;  // the peer's key, as it vouched for it
    messenger_->E2EContext().LoadSessionKeysIntoEntries({record});
  }

  E2EUI ui_;
  OpenSslCryptoService crypto_;
  Hux::CStringA key_;
};

// The web service's result 50 reaches the context unchanged: the generation it names ends with its certificate.
TEST_F(E2EMessagesTest, TheWebServicesCertificateResultReachesTheContext) {
  CMSGE2EContext& e2e = messenger_->E2EContext();
  e2e.BeginCertGeneration(u"gen-7", Hux::CStringA("key"), Hux::CStringA("pw"));
  QV_webservice::XMS_GenerateMyCert outcome;
  outcome.requestId = u"gen-7";
  outcome.resultCode = 0;
  outcome.certificate = Hux::CStringA("-----BEGIN CERTIFICATE-----");
  messenger_->PassWebResultToE2E(&outcome, 0, 0);
  EXPECT_TRUE(e2e.MyCert().generationId.IsEmpty());
  EXPECT_EQ(e2e.MyCert().pending.certificate, Hux::CStringW(u"-----BEGIN CERTIFICATE-----"));
}

TEST_F(E2EMessagesTest, AParkedMessageIsDecryptedWhenTheKeyOfItsIdAndOwnerArrives) {
  CKeluMessage* stored = Receive(Encrypted(u"e-1", "the plan", u"k1"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(U8(stored->GetBodyText()), "[encrypted]");
  EXPECT_EQ(messenger_->PendingDecryptionCount(), 1u);
  EXPECT_TRUE(messenger_->ParkedMessages().IsKeyAwaited(u"k1"));
  // A second copy of the same message adds no record.
  EXPECT_EQ(messenger_->ParkMessageForKey(stored), 0);
  EXPECT_EQ(messenger_->PendingDecryptionCount(), 1u);

  ui_.calls.clear();
  // Each leaves the message parked: a result before its key is stored, then, with the key here, a result
  // with an error, the key of another owner, an empty owner.
  struct Case {
    const char* name;
    const char* owner;
    int code;
  };
  const Case waits[] = {
      {"a result before the key is stored", kOwner, 0},
      {"a key result with an error", kOwner, 3},
      {"the key of another owner", "other@kelu.example", 0},
      {"an empty owner", "", 0},
  };
  for (const Case& c : waits) {
    messenger_->OnE2EKeyResult(u"k1", Hux::FromUtf8(c.owner), c.code);
    EXPECT_TRUE(messenger_->ParkedMessages().IsKeyAwaited(u"k1")) << c.name;
    EXPECT_EQ(U8(stored->GetBodyText()), "[encrypted]") << c.name;
    if (&c == &waits[0]) KeyArrives(u"k1");
  }
  EXPECT_TRUE(ui_.calls.empty());

  messenger_->OnE2EKeyResult(u"k1", Hux::FromUtf8(kOwner), 0);
  EXPECT_EQ(U8(stored->GetBodyText()), "the plan");
  EXPECT_EQ(stored->GetMessageState(), kMessageStateDecrypted);
  EXPECT_FALSE(messenger_->ParkedMessages().IsKeyAwaited(u"k1"));
  EXPECT_EQ(messenger_->PendingDecryptionCount(), 0u);
  EXPECT_EQ(ui_.calls, (std::vector<std::string>{"new " + U8(kPeer) + " " + U8(kPeer) + " " + U8(stored->GetLocalId())}));
  // Stored decrypted: a restart reads the plain text.
  EXPECT_EQ(U8(StoredBodyAfterRestart(u"e-1")), "the plan");
}

// A message still waiting for its key when the host stops is stored as it came; after the restart it is
// opened again (parked anew), the key's arrival opens it, and it is stored opened.
TEST_F(E2EMessagesTest, AMessageWaitingForItsKeySurvivesARestartAndOpensWhenTheKeyArrives) {
  ASSERT_NE(Receive(Encrypted(u"r-1", "kept while stopped", u"rk1")), nullptr);
  ASSERT_TRUE(messenger_->ParkedMessages().IsKeyAwaited(u"rk1"));
  Restart();
  CKeluMessage* again = Data().GetOrLoadMessage(kPeer, u"r-1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(U8(again->GetBodyText()), "[encrypted]");
  EXPECT_EQ(again->GetMessageState(), kMessageStateReceived);
  EXPECT_FALSE(messenger_->ParkedMessages().IsKeyAwaited(u"rk1"));
  // Shown again, it waits for its key once more.
  messenger_->DecryptE2EMessage(kPeer, u"r-1");
  EXPECT_TRUE(messenger_->ParkedMessages().IsKeyAwaited(u"rk1"));
  EXPECT_EQ(U8(again->GetBodyText()), "[encrypted]");
  KeyArrives(u"rk1");
  messenger_->OnE2EKeyResult(u"rk1", Hux::FromUtf8(kOwner), 0);
  EXPECT_EQ(U8(again->GetBodyText()), "kept while stopped");
  EXPECT_EQ(again->GetMessageState(), kMessageStateDecrypted);
  Restart();
  EXPECT_EQ(U8(Data().GetOrLoadMessage(kPeer, u"r-1")->GetBodyText()), "kept while stopped");
}

// A message that waits for its key is not announced as it came (it has no text yet): the UI hears of it once,
// as new, when it opens or when its key is known not to be had now; a message that opens at once, at once.
TEST_F(E2EMessagesTest, AnEncryptedMessageIsAnnouncedOnceWhenItOpensOrIsKnownNotTo) {
  const struct {
    const char* name;
    bool keyFirst;
    std::function<void(const Hux::CStringW& keyId)> settle;
    int state;
  } cases[] = {
      {"its key was here", true, [](const Hux::CStringW&) {}, kMessageStateDecrypted},
      {"its key arrives",
       false,
       [&](const Hux::CStringW& keyId) {
         KeyArrives(keyId);
         messenger_->OnE2EKeyResult(keyId, Hux::FromUtf8(kOwner), 0);
       },
       kMessageStateDecrypted},
      {"its key cannot be had", false,
       [&](const Hux::CStringW& keyId) { messenger_->OnE2EKeyQueryResult(keyId, 0, kPeer, 0); },
       kMessageStateKeyWait11},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Hux::CStringW keyId = Hux::FromUtf8("ak" + std::to_string(n));
    const Hux::CStringW id = Hux::FromUtf8("a-" + std::to_string(n++));
    if (c.keyFirst) KeyArrives(keyId);
    ui_.calls.clear();
    CKeluMessage* message = Receive(Encrypted(id, "announced once", keyId));
    ASSERT_NE(message, nullptr);
    if (!c.keyFirst) {
      EXPECT_EQ(std::count_if(ui_.calls.begin(), ui_.calls.end(),
                              [](const std::string& call) { return call.starts_with("new "); }),
                0);
    }
    c.settle(keyId);
    std::vector<std::string> told;
    for (const std::string& call : ui_.calls)
      if (call.starts_with("new ") || call.starts_with("e2e ")) told.push_back(call);
    EXPECT_EQ(told, (std::vector<std::string>{"new " + U8(kPeer) + " " + U8(kPeer) + " " + U8(message->GetLocalId())}));
    EXPECT_EQ(message->GetMessageState(), c.state);
  }
}

TEST_F(E2EMessagesTest, AKeyRequestTheServerTookOrLostMarksTheParkedMessages) {
  CKeluMessage* took = Receive(Encrypted(u"e-1", "one", u"k1"));
  CKeluMessage* lost = Receive(Encrypted(u"e-2", "two", u"k2"));
  ASSERT_TRUE(took && lost);
  messenger_->OnE2EKeyQueryResult(u"k1", 0, kPeer, 1);
  messenger_->OnE2EKeyQueryResult(u"k2", 0, kPeer, 0);
  EXPECT_EQ(took->GetMessageState(), kMessageStateKeyWait13);
  EXPECT_EQ(lost->GetMessageState(), kMessageStateKeyWait11);
  EXPECT_FALSE(messenger_->ParkedMessages().IsKeyAwaited(u"k1"));
  EXPECT_FALSE(messenger_->ParkedMessages().IsKeyAwaited(u"k2"));
}

TEST_F(E2EMessagesTest, DecryptingAStoredMessageAsksTheContextOnlyForAnEncryptedOne) {
  EXPECT_EQ(messenger_->DecryptE2EMessage(kPeer, u"no-such-id"), 3);
  CKeluMessage* plain = Receive(FromPeer(u"p-1", u"hello"));
  ASSERT_NE(plain, nullptr);
  plain->SetState(kMessageStateDecrypted);
  EXPECT_EQ(messenger_->DecryptE2EMessage(kPeer, u"p-1"), 0);
  plain->SetState(kMessageStateReceived);
  EXPECT_EQ(messenger_->DecryptE2EMessage(kPeer, u"p-1"), 5);
}

TEST(E2ESettings, CertificateLifetimeAndKeyRefreshPeriodAnswerByTheirFloors) {
  struct Case {
    std::optional<int32_t> lifetime;
    std::optional<int32_t> refresh;
    int expectedLifetime;
    int expectedRefresh;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 43200, 1440},
      {43200, 60, 43200, 1440},
      {43201, 61, 43201, 61},
      {100, 0, 43200, 1440},
      {90000, -5, 90000, 1440},
  };
  for (const Case& c : cases) {
    CKeluMessenger messenger;
    MessengerUserInfo info;
    info.settings = MessengerSettingsRecord{c.lifetime, c.refresh, {}, {}, {}};
    messenger.ApplyUserInfo(info);
    EXPECT_EQ(messenger.GetE2ECertLifetime(), c.expectedLifetime) << c.lifetime.value_or(-1);
    EXPECT_EQ(messenger.GetE2EKeyRefreshPeriod(), c.expectedRefresh) << c.refresh.value_or(-1);
  }
  CKeluMessenger without;
  EXPECT_EQ(without.GetE2ECertLifetime(), 43200);
  EXPECT_EQ(without.GetE2EKeyRefreshPeriod(), 1440);
}

// The context's pass-through to the host's web service: the two values go on unchanged and any nonzero
// answer reads as 1; without a host nothing is asked.
TEST(E2EHostCall, TwoValuesReachTheHostAndANonzeroAnswerReadsAsOne) {
  class Host : public MessengerHost {
   public:
    int CallWebServiceIface2Op26(int64_t a, int64_t b) override {
      seen.push_back(std::to_string(a) + " " + std::to_string(b));
      return answer;
    }
    int answer = 0;
    std::vector<std::string> seen;
  };
  CKeluMessenger without;
  EXPECT_EQ(without.CallHostWebServiceIface2Op26(1, 2), 0);
  Host host;
  CKeluMessenger messenger;
  messenger.Init(&host, 1, nullptr, nullptr, nullptr);
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {7, 1}, {-3, 1}};
  for (const auto& [answer, expected] : cases) {
    host.answer = answer;
    EXPECT_EQ(messenger.CallHostWebServiceIface2Op26(5000000000, -9), expected) << answer;
  }
  EXPECT_EQ(host.seen, std::vector<std::string>(4, "5000000000 -9"));
}

}  // namespace
}  // namespace messenger_test
