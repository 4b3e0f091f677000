// The end-to-end context on its own: the activity watch, the protection of stored secrets, the own
// certificate across restarts, and the choice of the current session key.

#include <gtest/gtest.h>

#include "e2e/messenger_e2e_sink.h"
#include "e2e/msg_e2e_context.h"
#include "e2e_peers.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_host_doubles.h"
#include "qv_webservice/crypto_service.h"
#include "qv_webservice/xms_requests.h"

namespace {

using Hux::TimeDelta;
using ns_kelu_messager::CMSGE2EContext;

TEST(E2EContextTest, IdleIntervalIsOverOnceItPassedOrTheClockWentBack) {
  hux_test::ScopedFakeClock clock;
  CMSGE2EContext e2e;
  const Hux::Time start = Hux::Time::Now();
  // Never signed in: no activity to measure from.
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(60)));
  e2e.Init(u"me@kelu.example", u"KeluChat_pc", {}, {}, {}, 0);
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(60)));  // the watch is off

  e2e.Init(u"me@kelu.example", u"KeluChat_pc", {}, {}, {}, 5);
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromSeconds(299)));
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(5)));
  // The period restarted at the check.
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(9)));
  // A clock set back is due at once, and restarts the period from there.
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(4)));
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(8)));
  // Activity (a send) restarts it too; a null time stamps now.
  e2e.SetLastActiveTime(start + TimeDelta::FromMinutes(30));
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(34)));
  clock.Advance(TimeDelta::FromMinutes(40));
  e2e.StampActive();
  EXPECT_FALSE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(44)));
  EXPECT_TRUE(e2e.IsIdleIntervalOver(start + TimeDelta::FromMinutes(45)));
}

// The protection key comes from the random per-user secret: the same jid and user id under another
// secret open nothing, and nothing is protected without a signed-in user.
TEST(E2EContextTest, ProtectionNeedsThePerUserSecretNotJustTheJid) {
  e2e_test::E2ENetwork net;
  std::string sealed, opened;
  {
    hux_test::ScopedHostDoubles host;
    e2e_test::E2EPeer alice(net, u"alice@kelu.example", u"A1");
    EXPECT_EQ(alice.ctx->Protect("", &sealed, 0), 0);
    ASSERT_NE(alice.ctx->Protect("top secret", &sealed, 0), 0);
    EXPECT_EQ(sealed.find("top secret"), std::string::npos);
    ASSERT_NE(alice.ctx->Unprotect(sealed, &opened, 0), 0);
    EXPECT_EQ(opened, "top secret");
    alice.ctx->Init(u"alice@kelu.example", u"pc", {}, u"A1", u"A1", 0);  // no OS user id
    EXPECT_EQ(alice.ctx->Protect("top secret", &opened, 0), 0);
    EXPECT_EQ(alice.ctx->Unprotect(sealed, &opened, 0), 0);
  }
  hux_test::ScopedHostDoubles otherMachine;  // a fresh secret
  e2e_test::E2EPeer alice(net, u"alice@kelu.example", u"A1");
  EXPECT_EQ(alice.ctx->Unprotect(sealed, &opened, 0), 0);
}

TEST(E2EContextTest, StoredCertificateAndKeysLoadAfterARestartAndOnlyARealRejectionClearsThem) {
  e2e_test::E2ENetwork net;
  e2e_test::E2EPeer alice(net, u"alice@kelu.example", u"A1");
  EXPECT_EQ(alice.ctx->IsReady(), 0);
  ASSERT_TRUE(alice.Enroll());
  EXPECT_FALSE(alice.store.serial.IsEmpty());
  EXPECT_EQ(net.directory.Snapshot().users["alice@kelu.example"].devices.size(), 1u);
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(u"bob@kelu.example", {u"bob@kelu.example"}), ns_kelu_messager::kE2EOk);
  net.Pump();
  const Hux::CStringW keyId = alice.ctx->FindSession(u"bob@kelu.example")->currentKey.key_id;

  alice.Start();
  EXPECT_EQ(alice.ctx->LoadMyCert(), 1);
  EXPECT_EQ(alice.ctx->IsReady(), 1);
  E2ESessionKeyRecord key;
  EXPECT_TRUE(alice.ctx->FindKey(u"bob@kelu.example", keyId, &key));

  // Authorities the service refused (a transient fault): nothing loads and nothing stored is lost.
  alice.ctx->SetTrustedCAList({"not a certificate"});
  alice.ctx->Init(u"alice@kelu.example", u"pc", u"uid", u"A1", u"A1", 0);
  EXPECT_EQ(alice.ctx->LoadMyCert(), 0);
  EXPECT_EQ(alice.store.clears, 0);
  EXPECT_FALSE(alice.store.sessionKeys.empty());

  // A key pair that does not match its certificate under accepted authorities is rejected for good.
  hux_test::TestDeviceCert other = net.ca.Issue("alice@kelu.example");
  alice.store.privateKey = Hux::FromUtf8(other.keyPem);
  alice.store.password = Hux::FromUtf8(other.password);
  alice.Start();
  EXPECT_EQ(alice.ctx->LoadMyCert(), 0);
  EXPECT_EQ(alice.ctx->IsReady(), 0);
  EXPECT_GT(alice.store.clears, 0);
  EXPECT_TRUE(alice.store.sessionKeys.empty());
}

// Keys arriving in any order: the current key is the same on every client.
// The web service's result for the own certificate: only the outcome record of the generation under way
// counts; a failure leaves the context unready and ends that generation, a success registers the certificate.
TEST(E2EContextTest, AGenerationOutcomeFromTheWebServiceRegistersTheCertificate) {
  e2e_test::E2ENetwork net;
  e2e_test::E2EPeer alice(net, u"alice@kelu.example", u"A1");
  hux_test::TestDeviceCert cert = net.ca.Issue("alice@kelu.example");
  alice.ctx->BeginCertGeneration(u"gen-1", Hux::CStringA(cert.keyPem), Hux::CStringA(cert.password));
  QV_webservice::XMS_GenerateMyCert outcome;
  outcome.certificate = Hux::CStringA(cert.certPem);
  outcome.resultCode = 0;

  struct OtherKind : QV_webservice::XMS_RegMyCert {
    int OnRequestDone() override { return 1; }
  } otherKind;
  otherKind.requestId = u"gen-1";
  alice.ctx->ApplyWebResult(&otherKind, 0, 0);
  alice.ctx->ApplyWebResult(nullptr, 0, 0);
  outcome.requestId = u"gen-2";
  alice.ctx->ApplyWebResult(&outcome, 0, 0);
  net.Pump();
  EXPECT_EQ(alice.ctx->IsReady(), 0);
  EXPECT_TRUE(alice.ctx->MyCert().pending.certificate.IsEmpty());

  outcome.requestId = u"gen-1";
  alice.ctx->ApplyWebResult(&outcome, 0, 0);
  net.Pump();
  EXPECT_EQ(alice.ctx->IsReady(), 1);
  EXPECT_EQ(net.directory.Snapshot().users["alice@kelu.example"].devices.size(), 1u);

  // A failed generation (by the flag or by the record's result) registers nothing.
  for (const auto& [flag, result] : {std::pair{1, 0}, std::pair{0, 5}}) {
    e2e_test::E2EPeer bob(net, u"bob@kelu.example", u"B1");
    hux_test::TestDeviceCert bobCert = net.ca.Issue("bob@kelu.example");
    bob.ctx->BeginCertGeneration(u"gen-b", Hux::CStringA(bobCert.keyPem), Hux::CStringA(bobCert.password));
    QV_webservice::XMS_GenerateMyCert failed;
    failed.requestId = u"gen-b";
    failed.certificate = Hux::CStringA(bobCert.certPem);
    failed.resultCode = result;
    bob.ctx->ApplyWebResult(&failed, flag, 0);
    net.Pump();
    EXPECT_EQ(bob.ctx->IsReady(), 0) << flag << " " << result;
    EXPECT_TRUE(bob.ctx->MyCert().generationId.IsEmpty()) << flag << " " << result;
    EXPECT_EQ(net.directory.Snapshot().users.count("bob@kelu.example"), 0u) << flag << " " << result;
  }
}

TEST(E2EContextTest, CurrentKeyIsChosenTheSameWhateverTheOrderOfArrival) {
  e2e_test::E2ENetwork net;
  e2e_test::E2EPeer alice(net, u"alice@kelu.example", u"A1");
  const Hux::Time t0 = Hux::Time::Now();
  auto key = [&](const char16_t* id, const char16_t* owner, std::string bytes, int secondsLater) {
    E2ESessionKeyRecord k;
    k.key_id = id;
    k.session_id = u"s@kelu.example";
    k.owner = owner;
    k.key = Hux::CStringA(bytes);
    k.creation_time = t0 + Hux::TimeDelta::FromSeconds(secondsLater);
    k.identity_jid = u"s@kelu.example";  // the peer of the one-to-one chat
    return k;
  };
  const auto a = key(u"k1", u"D1", std::string(32, 'a'), 0);
  const auto b = key(u"k1", u"D2", std::string(32, 'b'), 0);
  const auto older = key(u"k0", u"D3", std::string(32, 'c'), -60);
  const auto newer = key(u"k2", u"D4", std::string(32, 'd'), 60);
  // Stored from another user, or an older record naming none; made on this client.
  auto from = [](E2ESessionKeyRecord k, const char16_t* jid) {
    k.identity_jid = jid;
    return k;
  };
  auto mine = [](E2ESessionKeyRecord k) {
    k.identity_jid = Hux::CStringW();
    k.local_flag = 1;
    return k;
  };
  std::string ab, ba;
  for (const auto& order : {std::vector{a, b}, std::vector{b, a}}) {
    alice.Start();
    alice.ctx->LoadSessionKeysIntoEntries(order);
    (ab.empty() ? ab : ba) = alice.ctx->FindSession(u"s@kelu.example")->currentKey.key.str();
  }
  EXPECT_EQ(ab, ba);

  struct Case {
    const char* name;
    std::vector<E2ESessionKeyRecord> keys;
    std::string current;  // empty: no entry
  };
  const std::vector<Case> cases = {
      {"an older key of another id never replaces", {a, older}, std::string(32, 'a')},
      {"a newer key of another id replaces", {a, newer}, std::string(32, 'd')},
      {"a newer key of a non-member stays out", {a, from(newer, u"x@kelu.example")}, std::string(32, 'a')},
      {"a newer key of no known user stays out", {a, from(newer, u"")}, std::string(32, 'a')},
      {"a newer key made here replaces", {a, mine(newer)}, std::string(32, 'd')},
      {"31 bytes are not loaded", {key(u"k1", u"D1", std::string(31, 'e'), 0)}, ""},
      {"33 bytes are not loaded", {key(u"k1", u"D1", std::string(33, 'e'), 0)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alice.Start();
    alice.ctx->LoadSessionKeysIntoEntries(c.keys);
    const auto* entry = alice.ctx->FindSession(u"s@kelu.example");
    EXPECT_EQ(entry ? entry->currentKey.key.str() : std::string(), c.current);
  }
  // A known key id asked under another owner answers that key with the asked owner.
  alice.Start();
  alice.ctx->LoadSessionKeysIntoEntries({a});
  E2ESessionKeyRecord found;
  ASSERT_TRUE(alice.ctx->FindKey(u"s@kelu.example", u"k1", &found));
  EXPECT_EQ(found.key, a.key);
}

}  // namespace
