// Two or more end-to-end contexts over the stand-in network: key exchange by control messages, message
// and file encryption, the invitation flow, recovery of keys from the server's bind, and hostile peers.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "e2e_peers.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_data_dir.h"

namespace e2e_test {
namespace {

constexpr char16_t kAlice[] = u"alice@kelu.example";
constexpr char16_t kBob[] = u"bob@kelu.example";
constexpr char16_t kCarol[] = u"carol@kelu.example";
constexpr char16_t kMallory[] = u"mallory@kelu.example";

CStringW Decrypt(E2EPeer& peer, const CStringW& sender, const qvx_xmpp::E2EActionParam& payload, int* code) {
  CStringW text;
  *code = peer.ctx->DecryptMessageBody(sender, sender, payload, &text, 1);
  return text;
}

qvx_xmpp::E2EActionParam ContentOnly(qvx_xmpp::E2EActionParam payload) {
  payload.kind = qvx_xmpp::E2EActionParam::kContent;
  payload.action = qvx_xmpp::E2EActionInfo();
  return payload;
}

qvx_xmpp::E2EActionParam ActionOnly(qvx_xmpp::E2EActionParam payload) {
  payload.content = qvx_xmpp::E2EContentInfo();
  return payload;
}

class E2EExchangeTest : public ::testing::Test {
 protected:
  hux_test::ScopedFakeClock clock;
  E2ENetwork net;
};

TEST_F(E2EExchangeTest, AnnouncedKeyIsRequestedAnsweredAndAcknowledgedThenBothBodiesOpen) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1"), alice2(net, kAlice, u"A2");
  ASSERT_TRUE(alice.Enroll());
  ASSERT_TRUE(bob.Enroll());
  ASSERT_TRUE(alice2.Enroll());
  alice.LearnDevices({kBob, kAlice});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob, kAlice}), kE2EOk);
  net.Pump();
  // The bind wraps the key for bob and for alice's other device, never for the device that made it.
  std::set<std::string> targets;
  for (const auto& c : net.directory.Snapshot().ciphers) targets.insert(c.targetSerial);
  EXPECT_EQ(targets, (std::set<std::string>{Hux::ToUtf8String(bob.ctx->MyCert().current.serial),
                                            Hux::ToUtf8String(alice2.ctx->MyCert().current.serial)}));
  // A later key announced peer to peer becomes the session's current key.
  clock.Advance(Hux::TimeDelta::FromSeconds(2));
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_p2p", 0), 1);
  net.Pump();
  // bob asked (2), alice answered (3), bob acknowledged (7): alice keeps bob's certificate.
  ASSERT_EQ(bob.keyResults.size(), 1u);
  EXPECT_EQ(bob.keyResults[0], (std::pair<CStringW, int>{u"kc_p2p", 0}));
  EXPECT_EQ(bob.ctx->FindSession(kAlice)->state, kSessionHasKey);
  EXPECT_EQ(bob.store.sessionKeys.size(), 1u);
  EXPECT_TRUE(alice.store.keyRecords.count(u"B1"));
  EXPECT_EQ(alice.ctx->PendingControlCount(), 0u);

  // bob holds no sending key of his own: nothing goes out under the key he shares with alice, which would
  // open at her as anyone's.
  qvx_xmpp::E2EActionParam reply;
  EXPECT_EQ(bob.ctx->EncryptMessageBody(kAlice, u"hi alice \u00e9", &reply), kE2ENoKey);
  bob.LearnDevices({kAlice});
  ASSERT_EQ(bob.ctx->PrepareSessionForSend(kAlice, {kAlice}), kE2EOk);
  net.Pump();
  ASSERT_EQ(bob.ctx->EncryptMessageBody(kAlice, u"hi alice \u00e9", &reply), kE2EOk);
  ASSERT_EQ(reply.header.texts[E2EControlRecord::kKeyId], bob.ctx->FindSession(kAlice)->ownSendingKey.key_id);
  // A client that reads the type-5 body only asks bob for its key by id and owner, peer to peer.
  int code = -1;
  Decrypt(alice, kBob, ActionOnly(reply), &code);
  EXPECT_EQ(code, kE2EKeyPending);
  CMSGE2EContext::ReceivedMessageRef ref;
  ref.senderJid = kBob;
  ref.keyId = reply.header.texts[E2EControlRecord::kKeyId];
  ref.keyOwner = reply.action.quad.text1;
  ASSERT_EQ(alice.ctx->RequestKeyForMessage(ref), 1);
  net.Pump();
  EXPECT_EQ(Decrypt(alice, kBob, ActionOnly(reply), &code), u"hi alice \u00e9");
  EXPECT_EQ(code, kE2EOk);

  // alice's body carries both, under her sending key, whose kind-20 key comes from the server's bind; then
  // each body opens on its own.
  qvx_xmpp::E2EActionParam body;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"hello bob", &body), kE2EOk);
  EXPECT_EQ(body.content.contentKind, qvx_xmpp::E2EContentInfo::kKind20);
  Decrypt(bob, kAlice, ContentOnly(body), &code);
  EXPECT_EQ(code, kE2EKeyPending);
  net.Pump();
  EXPECT_EQ(Decrypt(bob, kAlice, ContentOnly(body), &code), u"hello bob");
  EXPECT_EQ(code, kE2EOk);
  EXPECT_EQ(Decrypt(bob, kAlice, ActionOnly(body), &code), u"hello bob");
  EXPECT_EQ(code, kE2EOk);
}

TEST_F(E2EExchangeTest, AFileEncryptedForASessionOpensAtThePeer) {
  hux_test::ScopedDataDir dir;
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const std::string plain = dir.path() + "/plain.txt", sealed = dir.path() + "/sealed.bin",
                    opened = dir.path() + "/opened.txt";
  std::ofstream(plain) << std::string(70000, 'x') << "end";
  E2ECryptFile out{CStringW(Hux::Utf8ToUtf16(plain)), CStringW(Hux::Utf8ToUtf16(sealed)), {}};
  // The send path's form: the whole file sealed into the copy, its key text in the header.
  qvx_xmpp::E2EActionParam payload;
  CStringW fileKey;
  ASSERT_EQ(static_cast<ns_kelu_messager::ISendE2E*>(alice.ctx.get())->EncryptFile(kBob, out, &fileKey, &payload),
            kE2EOk);
  EXPECT_EQ(payload.content.contentKind, qvx_xmpp::E2EContentInfo::kKind23);
  EXPECT_EQ(Hux::ToUtf8(fileKey), payload.content.extraTriple.first);
  std::ifstream cipher(sealed, std::ios::binary);
  const std::string stored(std::istreambuf_iterator<char>(cipher), {});
  EXPECT_GT(stored.size(), 70003u);
  EXPECT_EQ(stored.find("xxxxxxxx"), std::string::npos);

  // The receiver's download opens with the key text the header carries, once the session key is here.
  const CStringW sealedPath(Hux::Utf8ToUtf16(sealed)), openedPath(Hux::Utf8ToUtf16(opened));
  EXPECT_EQ(bob.ctx->DecryptReceivedFile(kAlice, kAlice, payload, sealedPath, openedPath), kE2EKeyPending);
  net.Pump();
  ASSERT_EQ(bob.ctx->DecryptReceivedFile(kAlice, kAlice, payload, sealedPath, openedPath), kE2EOk);
  std::ifstream read(opened);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), std::string(70000, 'x') + "end");
  qvx_xmpp::E2EActionParam noKey = payload;
  noKey.content.extraTriple.first.Empty();
  EXPECT_EQ(bob.ctx->DecryptReceivedFile(kAlice, kAlice, noKey, sealedPath, openedPath), kE2ECryptoFailed);

  // The key text is the file key sealed under the session key: holding it with the stored file opens
  // nothing, whether taken as a bare key or opened under any other session key.
  CStringA sealedKey;
  ASSERT_TRUE(bob.crypto.Decode(payload.content.extraTriple.first, sealedKey));
  EXPECT_NE(sealedKey.GetLength(), 32);
  E2EKeyParams thief;
  thief.keyId = payload.content.text1;
  thief.sessionId = Hux::ToUtf8(kBob);
  thief.authorJid = Hux::ToUtf8(kAlice);
  ASSERT_TRUE(bob.crypto.GenerateKey(thief.key));
  const CStringW stolenPath(Hux::Utf8ToUtf16(dir.path() + "/stolen.txt"));
  CStringA unused;
  EXPECT_EQ(bob.crypto.CryptFile(thief, E2ECryptFile{sealedPath, stolenPath, sealedKey}, unused, 0), 0);
  for (int at = 0; at + 32 <= sealedKey.GetLength(); ++at) {
    E2ECryptFile bare{sealedPath, stolenPath, CStringA(sealedKey.str().substr(static_cast<size_t>(at), 32))};
    EXPECT_EQ(bob.crypto.CryptFile(thief, bare, unused, 0), 0) << at;
  }

  // A picture's preview is sealed under the session key too: bob opens it as a body of that key.
  std::string preview;
  ASSERT_EQ(alice.ctx->EncryptPreview(kBob, "tiny preview", &preview), kE2EOk);
  const size_t colon1 = preview.find(':'), colon2 = preview.rfind(':');
  ASSERT_NE(colon1, colon2);
  qvx_xmpp::E2EActionParam asBody;
  asBody.kind = qvx_xmpp::E2EActionParam::kContent;
  asBody.content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
  asBody.content.text1 = payload.content.text1;
  asBody.content.text2 = payload.content.text2;
  asBody.content.triples = {{CStringA(preview.substr(0, colon1)),
                             CStringA(preview.substr(colon1 + 1, colon2 - colon1 - 1)),
                             CStringA(preview.substr(colon2 + 1))}};
  int code = -1;
  EXPECT_EQ(Decrypt(bob, kAlice, asBody, &code), u"tiny preview");
  EXPECT_EQ(code, kE2EOk);
}

// A picture's preview travels sealed beside the file; the receiver opens it with the key the message's
// file payload names, bytes for bytes, and refuses every altered or misaddressed copy.
TEST_F(E2EExchangeTest, APreviewSealedBesideAFileOpensAtThePeerOnly) {
  hux_test::ScopedDataDir dir;
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const std::string plain = dir.path() + "/p.jpg";
  std::ofstream(plain) << std::string(3000, 'j');
  qvx_xmpp::E2EActionParam payload;
  const CStringW sealedPath(Hux::Utf8ToUtf16(dir.path() + "/p.jpg.e2e"));
  ASSERT_EQ(alice.ctx->EncryptFile(kBob, E2ECryptFile{CStringW(Hux::Utf8ToUtf16(plain)), sealedPath, {}}, &payload),
            kE2EOk);
  const std::string preview("\xff\xd8\x00jpeg preview\x00\xff\xd9", 19);
  std::string sealed;
  ASSERT_EQ(alice.ctx->EncryptPreview(kBob, preview, &sealed), kE2EOk);
  EXPECT_EQ(sealed.find("jpeg preview"), std::string::npos);

  std::string opened;
  EXPECT_EQ(bob.ctx->DecryptPreview(kAlice, kAlice, payload, sealed, &opened), kE2EKeyPending);
  net.Pump();
  ASSERT_EQ(bob.ctx->DecryptPreview(kAlice, kAlice, payload, sealed, &opened), kE2EOk);
  EXPECT_EQ(opened, preview);

  // A sealed preview beyond the bound is not read, though it would open.
  std::string big;
  ASSERT_EQ(alice.ctx->EncryptPreview(kBob, std::string(80000, 'p'), &big), kE2EOk);
  ASSERT_GT(big.size(), kE2EMaxSealedPreviewBytes);
  qvx_xmpp::E2EActionParam otherKey = payload;
  otherKey.content.text1 = "kc_unknown";
  std::string flipped = sealed;
  flipped[flipped.find(':') - 2] ^= 0x01;
  const struct {
    const char* what;
    std::string sealed;
    const qvx_xmpp::E2EActionParam* payload;
    CStringW sender;
  } bad[] = {
      {"a changed cipher", flipped, &payload, kAlice},
      {"two texts", sealed.substr(0, sealed.rfind(':')), &payload, kAlice},
      {"four texts", sealed + ":AAAA", &payload, kAlice},
      {"empty", "", &payload, kAlice},
      {"too long", big, &payload, kAlice},
      {"another sender", sealed, &payload, kBob},
  };
  for (const auto& c : bad) {
    std::string out = "untouched";
    EXPECT_NE(bob.ctx->DecryptPreview(c.sender, kAlice, *c.payload, c.sealed, &out), kE2EOk) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
  }
  // A key id the session does not hold is asked for, never guessed.
  EXPECT_EQ(bob.ctx->DecryptPreview(kAlice, kAlice, otherKey, sealed, &opened), kE2EKeyPending);
}

TEST_F(E2EExchangeTest, AFileSentFromTheUsersOtherDeviceOpensThere) {
  hux_test::ScopedDataDir dir;
  E2EPeer alice(net, kAlice, u"A1"), alice2(net, kAlice, u"A2"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && alice2.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob, kAlice});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob, kAlice}), kE2EOk);
  net.Pump();
  const std::string plain = dir.path() + "/p.jpg", sealed = dir.path() + "/p.jpg.e2e";
  std::ofstream(plain) << std::string(5000, 'j');
  const CStringW sealedPath(Hux::Utf8ToUtf16(sealed)), openedPath(Hux::Utf8ToUtf16(dir.path() + "/own.jpg"));
  qvx_xmpp::E2EActionParam payload;
  ASSERT_EQ(alice.ctx->EncryptFile(kBob, E2ECryptFile{CStringW(Hux::Utf8ToUtf16(plain)), sealedPath, {}}, &payload),
            kE2EOk);
  // alice's other device holds the message in her session with bob, sent by herself.
  EXPECT_EQ(alice2.ctx->DecryptReceivedFile(kAlice, kBob, payload, sealedPath, openedPath), kE2EKeyPending);
  net.Pump();
  ASSERT_EQ(alice2.ctx->DecryptReceivedFile(kAlice, kBob, payload, sealedPath, openedPath), kE2EOk);
  std::ifstream read(Hux::ToUtf8String(openedPath));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), std::string(5000, 'j'));
}

TEST_F(E2EExchangeTest, InvitationEndsDoneWhetherThePeerNeedsTheKeyOrAnswersWithItsOwn) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1"), carol(net, kCarol, u"C1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && carol.Enroll());

  // bob has no key: he asks for the proposed one, alice makes it, bob acknowledges.
  alice.LearnDevices({kBob, kCarol});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  qvx_xmpp::E2EActionParam invitation;
  ASSERT_EQ(alice.ctx->InviteKeyExchange(kBob, &invitation, u"kc_proposed"), kE2EOk);
  net.stanzas.push_back({&alice, kBob, invitation, u"chat-1"});
  net.Pump();
  EXPECT_EQ(alice.invitationsDone, std::vector<CStringW>{kBob});
  E2ESessionKeyRecord key;
  EXPECT_TRUE(bob.ctx->FindKey(kAlice, u"kc_proposed", &key));

  // carol holds a key of her own for the session: she answers with it and alice takes it.
  carol.LearnDevices({kAlice});
  ASSERT_EQ(carol.ctx->PrepareSessionForSend(kAlice, {kAlice}), kE2EOk);
  const CStringW carolKey = carol.ctx->FindSession(kAlice)->currentKey.key_id;
  net.Pump();
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kCarol, {kCarol}), kE2EOk);
  ASSERT_EQ(alice.ctx->InviteKeyExchange(kCarol, &invitation, u"kc_other"), kE2EOk);
  net.stanzas.push_back({&alice, kCarol, invitation, u"chat-2"});
  net.Pump();
  EXPECT_EQ(alice.invitationsDone, (std::vector<CStringW>{kBob, kCarol}));
  EXPECT_TRUE(alice.ctx->FindKey(kCarol, carolKey, &key));
}

TEST_F(E2EExchangeTest, AnInvitationWhileNotReadyIsRefusedAndTheInviterGivesUp) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  qvx_xmpp::E2EActionParam invitation;
  ASSERT_EQ(alice.ctx->InviteKeyExchange(kBob, &invitation, u"kc_x"), kE2EOk);
  net.stanzas.push_back({&alice, kBob, invitation, u"chat-1"});
  net.Pump();
  EXPECT_EQ(alice.ctx->FindSession(kBob)->state, kSessionKeyExchangeFailed);
  ASSERT_FALSE(alice.states.empty());
  EXPECT_EQ(alice.states.back().second, kSessionKeyExchangeFailed * 100 + kE2EReplyNotReady);
  EXPECT_TRUE(alice.invitationsDone.empty());
}

TEST_F(E2EExchangeTest, AKeyMissingOnTheServerIsAskedOfItsOwnerAndOnlyTheAskingDeviceTakesIt) {
  E2EPeer alice(net, kAlice, u"A1"), carol(net, kCarol, u"C1"), carol2(net, kCarol, u"C2");
  ASSERT_TRUE(alice.Enroll() && carol.Enroll() && carol2.Enroll());
  // alice knows none of carol's devices: her bind leaves no cipher for carol.
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kCarol, {kCarol}), kE2EOk);
  net.Pump();
  qvx_xmpp::E2EActionParam body;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kCarol, u"for carol", &body), kE2EOk);
  int code = -1;
  Decrypt(carol, kAlice, ContentOnly(body), &code);
  EXPECT_EQ(code, kE2EKeyPending);
  net.Pump();  // 1007 answers "none": kind 21 to alice, kind 22 back to both of carol's devices
  EXPECT_EQ(Decrypt(carol, kAlice, ContentOnly(body), &code), u"for carol");
  EXPECT_EQ(code, kE2EOk);
  const CStringW keyId = alice.ctx->FindSession(kCarol)->ownSendingKey.key_id;
  EXPECT_TRUE(std::count(carol.queryResults.begin(), carol.queryResults.end(), std::pair<CStringW, int>{keyId, 1}));
  // The delivery named carol's first device; the second one opens nothing with it.
  E2ESessionKeyRecord key;
  EXPECT_FALSE(carol2.ctx->FindKey(kAlice, keyId, &key));
}

TEST_F(E2EExchangeTest, ARefusedBindIsSentAgainAndReportedAfterTheThirdRefusal) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  net.failBinds = 1;
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  EXPECT_EQ(alice.ctx->BindRetryCount(), 1u);
  EXPECT_TRUE(alice.bound.empty());
  const CStringW keyId = alice.ctx->FindSession(kBob)->ownSendingKey.key_id;
  // While it waits, the same key is not bound twice.
  EXPECT_EQ(alice.ctx->BindSessionKey(kBob, keyId), 0);
  EXPECT_TRUE(net.requests.empty());
  alice.ctx->RetryFailedBinds();
  net.Pump();
  EXPECT_EQ(alice.bound, (std::vector<std::pair<CStringW, int>>{{keyId, 1}}));
  EXPECT_EQ(alice.ctx->BindRetryCount(), 0u);

  // A key the server refuses three times is reported failed.
  clock.Advance(Hux::TimeDelta::FromDays(2));
  net.failBinds = 3;
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  alice.ctx->OnXmppLoggedIn();
  net.Pump();
  alice.ctx->RetryFailedBinds();
  net.Pump();
  ASSERT_EQ(alice.bound.size(), 2u);
  EXPECT_EQ(alice.bound[1].second, 0);
  EXPECT_EQ(alice.ctx->BindRetryCount(), 0u);
}

// bob added a device after alice learned his list: the server names bob to bind again, alice fetches his
// list afresh and binds the key for the new device too; a member the session does not hold is not bound.
TEST_F(E2EExchangeTest, UsersTheServerNamesToBindAgainAreBoundForTheirNewDevices) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  E2EPeer bob2(net, kBob, u"B2");
  ASSERT_TRUE(bob2.Enroll());
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const std::string keyId = Hux::ToUtf8String(alice.ctx->FindSession(kBob)->ownSendingKey.key_id);
  std::set<std::string> targets;
  for (const hux_test::E2EDirectoryCipher& c : net.directory.Snapshot().ciphers)
    if (c.keyId == keyId) targets.insert(c.targetSerial);
  EXPECT_EQ(targets, (std::set<std::string>{Hux::ToUtf8String(bob.ctx->MyCert().current.serial),
                                            Hux::ToUtf8String(bob2.ctx->MyCert().current.serial)}));
  EXPECT_TRUE(net.requests.empty());
  // bob's second device takes the key from the server, without asking alice.
  const size_t aliceSent = alice.sent.size();
  EXPECT_EQ(bob2.ctx->QueryKeyCipher(kAlice, Hux::FromUtf8(keyId.c_str())), kE2EKeyPending);
  net.Pump();
  E2ESessionKeyRecord key;
  EXPECT_TRUE(bob2.ctx->FindKey(kAlice, Hux::FromUtf8(keyId.c_str()), &key));
  EXPECT_EQ(alice.sent.size(), aliceSent);
}

TEST_F(E2EExchangeTest, UnconfirmedControlMessagesGoOutAgainAfterALoginAndAFailedResendIsDropped) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  net.confirmStanzas = false;
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_lost", 0), 1);
  EXPECT_EQ(alice.ctx->PendingControlCount(), 1u);
  net.stanzas.clear();  // lost with the connection
  const size_t sentBefore = alice.sent.size();
  alice.ctx->OnXmppLoggedIn();
  EXPECT_EQ(alice.sent.size(), sentBefore + 1);
  EXPECT_EQ(alice.sent.back().action.subKind, kE2ENewKey);
  EXPECT_EQ(alice.ctx->PendingControlCount(), 1u);
  net.confirmStanzas = true;
  net.Pump();
  EXPECT_EQ(alice.ctx->PendingControlCount(), 0u);
  E2ESessionKeyRecord key;
  EXPECT_TRUE(bob.ctx->FindKey(kAlice, u"kc_lost", &key));

  net.confirmStanzas = false;
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_gone", 0), 1);
  net.stanzas.clear();
  net.online = false;
  alice.ctx->OnXmppLoggedIn();
  EXPECT_EQ(alice.ctx->PendingControlCount(), 0u);
}

// What a hostile or confused peer sends must leave the target as it was.
TEST_F(E2EExchangeTest, HostilePeersChangeNothing) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1"), mallory(net, kMallory, u"M1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const E2ESessionKeyRecord aliceKey = alice.ctx->FindSession(kBob)->currentKey;
  hux_test::TestCA otherCa("Other CA");
  const hux_test::TestDeviceCert foreign = otherCa.Issue("bob@kelu.example");

  // A key response mallory made for bob, wrapped for bob's certificate with mallory's own key.
  auto malloryResponse = [&](const CStringW& session, const CStringW& keyId, E2EIdentity claimed) {
    E2EControlRecord r(claimed, {kBob, u"pc", u"B1"}, session, keyId);
    CStringA key, first, second, accepted, t1, t2;
    mallory.crypto.GenerateKey(key);
    const CStringA binding = KeyShareBinding(keyId, session, kBob, u"B1", Hux::Time::Now());
    mallory.crypto.WrapKeyForPeer(Hux::ToUtf8(bob.ctx->MyCert().current.certificate), "bob@kelu.example", key, binding,
                                  first, second, accepted);
    mallory.crypto.Encode(first, t1);
    mallory.crypto.Encode(second, t2);
    r.SetKeyResponse(Hux::Time::Now(), "M1", Hux::ToUtf8(mallory.ctx->MyCert().current.certificate), t2, t1, {});
    qvx_xmpp::E2EActionParam p;
    r.CopyTo(p);
    return p;
  };
  const E2EIdentity malloryId{kMallory, u"pc", u"M1"};
  const E2EIdentity aliceId{kAlice, u"pc", u"A1"};

  struct Case {
    const char* name;
    E2EPeer* target;
    CStringW stanzaSender;
    CStringW session;
    std::function<qvx_xmpp::E2EActionParam()> payload;
    bool mayReplyWithError = false;
  };
  const std::vector<Case> cases = {
      {"forged sender: mallory claims to be alice", &bob, kMallory, kAlice,
       [&] {
         E2EControlRecord r(aliceId, {kBob, {}, {}}, kAlice, u"kc_forged");
         r.SetNewKey();
         qvx_xmpp::E2EActionParam p;
         r.CopyTo(p);
         return p;
       }},
      {"unsolicited response", &bob, kMallory, kMallory, [&] { return malloryResponse(kMallory, u"kc_m", malloryId); }},
      {"response for a key id bob never asked", &bob, kMallory, kAlice,
       [&] { return malloryResponse(kAlice, u"kc_other", malloryId); }},
      {"key push from a non-member whose certificate bob knows", &bob, kMallory, kAlice,
       [&] {
         CStringA key, first, second, accepted, wrapped, signature, certText;
         mallory.crypto.GenerateKey(key);
         const Hux::Time keyTime = Hux::Time::Now() + Hux::TimeDelta::FromMinutes(1);
         mallory.crypto.WrapKeyForPeer(Hux::ToUtf8(bob.ctx->MyCert().current.certificate), "bob@kelu.example", key,
                                       KeyShareBinding(u"kc_push", kAlice, kBob, u"B1", keyTime), first, second,
                                       accepted);
         mallory.crypto.Encode(first, wrapped);
         mallory.crypto.Encode(second, signature);
         bob.crypto.Encode(Hux::ToUtf8(mallory.ctx->MyCert().current.certificate), certText);
         bob.store.keyRecords[u"M1"] = {u"M1", kMallory, Hux::FromUtf8(certText), {}};
         E2EControlRecord r(malloryId, {kBob, u"pc", u"B1"}, kAlice, u"kc_push");
         r.SetKeyPush(keyTime, signature, wrapped);
         qvx_xmpp::E2EActionParam p;
         r.CopyTo(p);
         return p;
       }},
      {"key request from a non-member", &alice, kMallory, kBob,
       [&] {
         E2EControlRecord r(malloryId, {kAlice, u"pc", u"A1"}, kBob, aliceKey.key_id);
         r.SetKeyRequest("A1", Hux::ToUtf8(mallory.ctx->MyCert().current.certificate));
         qvx_xmpp::E2EActionParam p;
         r.CopyTo(p);
         return p;
       }},
      {"key request with a certificate of another authority", &alice, kBob, kBob,
       [&] {
         E2EControlRecord r({kBob, u"pc", u"B1"}, {kAlice, u"pc", u"A1"}, kBob, aliceKey.key_id);
         r.SetKeyRequest("A1", CStringA(foreign.certPem));
         qvx_xmpp::E2EActionParam p;
         r.CopyTo(p);
         return p;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2EPeer& t = *c.target;
    const size_t keys = t.store.sessionKeys.size();
    const size_t sentBefore = t.sent.size();
    const auto* entry = t.ctx->FindSession(c.session);
    const E2ESessionKeyRecord current = entry ? entry->currentKey : E2ESessionKeyRecord();
    t.ctx->HandleControlMessage(c.stanzaSender, c.payload(), c.session, 0);
    EXPECT_EQ(t.store.sessionKeys.size(), keys);
    entry = t.ctx->FindSession(c.session);
    EXPECT_EQ(entry ? entry->currentKey : E2ESessionKeyRecord(), current);
    // Nothing went out in answer, or at most an error reply that wraps no key.
    if (!c.mayReplyWithError) {
      EXPECT_EQ(t.sent.size(), sentBefore);
    }
    for (size_t i = sentBefore; i < t.sent.size(); ++i) {
      EXPECT_TRUE(t.sent[i].action.quad.text4.IsEmpty()) << "a key was wrapped";
      EXPECT_NE(t.sent[i].action.value, 0) << "not an error reply";
    }
    net.stanzas.clear();
  }
}

// A renewed session writes under a key made after the renewal, bound for the peer, which opens there.
TEST_F(E2EExchangeTest, ARenewedSessionWritesUnderANewKeyThatOpensAtThePeer) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  EXPECT_EQ(alice.ctx->RenewSessionKey(kBob), 0);  // no session yet
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const CStringW before = alice.ctx->FindSession(kBob)->ownSendingKey.key_id;
  ASSERT_EQ(alice.ctx->RenewSessionKey(kBob), 1);
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  const CStringW after = alice.ctx->FindSession(kBob)->ownSendingKey.key_id;
  EXPECT_FALSE(after.IsEmpty());
  EXPECT_NE(after, before);
  EXPECT_EQ(alice.ctx->FindSession(kBob)->currentKey.key_id, after);
  qvx_xmpp::E2EActionParam body;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"renewed", &body), kE2EOk);
  EXPECT_EQ(body.content.text1, Hux::ToUtf8(after));
  int code = -1;
  Decrypt(bob, kAlice, ContentOnly(body), &code);
  net.Pump();
  EXPECT_EQ(Decrypt(bob, kAlice, ContentOnly(body), &code), u"renewed");
}

// carol's room key, passed on to bob by alice (carol is away) with carol named as its owner, is filed as
// carol's: it opens what carol wrote, and nothing under alice's name.
TEST_F(E2EExchangeTest, AKeyPassedOnForAnotherMemberIsFiledAsThatMembers) {
  E2EPeer alice(net, kAlice, u"A1"), bob(net, kBob, u"B1"), carol(net, kCarol, u"C1");
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && carol.Enroll());
  const CStringW room = u"team@conference.kelu.example";
  net.groups[room] = {kAlice, kBob, kCarol};
  carol.LearnDevices({kAlice});
  // Bound for alice only: the server has no cipher of it for bob.
  ASSERT_EQ(carol.ctx->PrepareSessionForSend(room, {kAlice}), kE2EOk);
  net.Pump();
  const CStringW keyId = carol.ctx->FindSession(room)->ownSendingKey.key_id;
  qvx_xmpp::E2EActionParam body;
  ASSERT_EQ(carol.ctx->EncryptMessageBody(room, u"carol writes", &body), kE2EOk);
  ASSERT_EQ(alice.ctx->QueryKeyCipher(room, keyId), kE2EKeyPending);
  net.Pump();
  ASSERT_TRUE(alice.ctx->FindKeyOf(room, keyId, kCarol, nullptr));
  std::erase(net.peers, &carol);
  ASSERT_EQ(bob.ctx->QueryKeyCipher(room, keyId), kE2EKeyPending);
  net.Pump();
  net.peers.push_back(&carol);
  ASSERT_TRUE(bob.ctx->FindKey(room, keyId, nullptr));
  EXPECT_TRUE(bob.ctx->FindKeyOf(room, keyId, kCarol, nullptr));
  EXPECT_FALSE(bob.ctx->FindKeyOf(room, keyId, kAlice, nullptr));
  CStringW text;
  EXPECT_EQ(bob.ctx->DecryptMessageBody(kCarol, room, body, &text, 1), kE2EOk);
  EXPECT_EQ(text, u"carol writes");
  text = CStringW();
  EXPECT_NE(bob.ctx->DecryptMessageBody(kAlice, room, ActionOnly(body), &text, 1), kE2EOk);
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
}  // namespace e2e_test
