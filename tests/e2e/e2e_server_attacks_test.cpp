// What the chat server, or an enrolled user whose stanzas it relays, can send to make its own key a
// session's current key, and the guards of the key exchange that such stanzas meet: signed pushes and
// responses bound to what they are for, key-cipher deliveries taken only as answers, key times, addressing,
// membership, and the nonces of messages and files.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "e2e_peers.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_data_dir.h"

namespace e2e_test {
namespace server_attacks {

constexpr char16_t kAlice[] = u"alice@kelu.example";
constexpr char16_t kBob[] = u"bob@kelu.example";
constexpr char16_t kMallory[] = u"mallory@kelu.example";
constexpr char16_t kRoom[] = u"team@conference.kelu.example";

// ---- a key wrap made from public certificates only, as the server can make one

void Field(std::string& out, const std::string& field) {
  const uint32_t n = static_cast<uint32_t>(field.size());
  const char len[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  out.append(len, 4);
  out.append(field);
}

X509* ReadCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return cert;
}

std::string Point(const EVP_PKEY* key) {
  std::string out(65, '\0');
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                  reinterpret_cast<unsigned char*>(out.data()), out.size(), &n);
  return out;
}

// The first part of a key share sealed for `recipientPem`, claiming `wrapperPem` as its maker: no private
// key of anyone's goes into it.
std::string ForgeShare(const std::string& recipientPem, const std::string& wrapperPem, const CStringA& binding,
                       const CStringA& key) {
  X509* recipient = ReadCert(recipientPem);
  X509* wrapper = ReadCert(wrapperPem);
  if (!recipient || !wrapper) return {};
  unsigned char* der = nullptr;
  const int derLen = i2d_X509(wrapper, &der);
  std::string context = "kchat-e2e-share-v2";
  Field(context, std::string(reinterpret_cast<char*>(der), static_cast<size_t>(derLen)));
  Field(context, binding.str());
  OPENSSL_free(der);
  EVP_PKEY* peer = X509_get0_pubkey(recipient);
  EVP_PKEY* eph = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  EVP_PKEY_CTX* derive = EVP_PKEY_CTX_new(eph, nullptr);
  std::string shared(32, '\0');
  size_t sharedLen = shared.size();
  EVP_PKEY_derive_init(derive);
  EVP_PKEY_derive_set_peer(derive, peer);
  EVP_PKEY_derive(derive, reinterpret_cast<unsigned char*>(shared.data()), &sharedLen);
  const std::string ephPoint = Point(eph), peerPoint = Point(peer);
  std::string salt = ephPoint + peerPoint;
  unsigned char kek[32];
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), sharedLen),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, context.data(), context.size()),
      OSSL_PARAM_construct_end()};
  EVP_KDF_derive(kctx, kek, sizeof(kek), params);
  unsigned char iv[12];
  RAND_bytes(iv, sizeof(iv));
  EVP_CIPHER_CTX* gcm = EVP_CIPHER_CTX_new();
  std::string cipher(32, '\0'), tag(16, '\0');
  int n = 0;
  EVP_EncryptInit_ex(gcm, EVP_aes_256_gcm(), nullptr, kek, iv);
  EVP_EncryptUpdate(gcm, nullptr, &n, reinterpret_cast<const unsigned char*>(context.data()),
                    static_cast<int>(context.size()));
  EVP_EncryptUpdate(gcm, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                    reinterpret_cast<const unsigned char*>(key.c_str()), key.GetLength());
  EVP_EncryptFinal_ex(gcm, nullptr, &n);
  EVP_CIPHER_CTX_ctrl(gcm, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(gcm);
  EVP_KDF_CTX_free(kctx);
  EVP_KDF_free(kdf);
  EVP_PKEY_CTX_free(derive);
  EVP_PKEY_free(eph);
  X509_free(recipient);
  X509_free(wrapper);
  return std::string(1, '\x01') + ephPoint + std::string(reinterpret_cast<char*>(iv), sizeof(iv)) + cipher + tag;
}

qvx_xmpp::E2EActionParam Payload(const E2EControlRecord& record) {
  qvx_xmpp::E2EActionParam p;
  record.CopyTo(p);
  return p;
}

std::string Pem(E2EPeer& peer) { return Hux::ToUtf8String(peer.ctx->MyCert().current.certificate); }

class E2EServerAttacksTest : public ::testing::Test {
 protected:
  // alice and bob hold a session key each way; bob learned alice's device certificate from her answer.
  void Pair() {
    ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
    alice.LearnDevices({kBob});
    ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
    net.Pump();
    ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_p2p", 0), 1);
    net.Pump();
    ASSERT_NE(bob.ctx->FindSession(kAlice), nullptr);
    ASSERT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_p2p");
  }
  // A type-8 push from alice's device A1 to bob's B1 in their session, wrapped and signed by alice.
  qvx_xmpp::E2EActionParam AlicePush(const CStringW& keyId, Hux::Time keyTime, CStringA* key) {
    alice.crypto.GenerateKey(*key);
    CStringA first, second, accepted, t1, t2;
    EXPECT_TRUE(alice.crypto.WrapKeyForPeer(CStringA(Pem(bob)), "bob@kelu.example", *key,
                                            KeyShareBinding(keyId, kAlice, kBob, u"B1", keyTime), first, second,
                                            accepted));
    alice.crypto.Encode(first, t1);
    alice.crypto.Encode(second, t2);
    E2EControlRecord r({kAlice, u"pc", u"A1"}, {kBob, u"pc", u"B1"}, kAlice, keyId);
    EXPECT_TRUE(r.SetKeyPush(keyTime, t2, t1));
    return Payload(r);
  }
  // A type-5 body under `key`, as written by alice's device A1.
  qvx_xmpp::E2EActionParam BodyUnder(const CStringA& key, const CStringW& keyId, const char* text) {
    CStringA cipher, iv, c, i;
    EXPECT_TRUE(mallory.crypto.EncryptNewIV(CStringA(text), key, cipher, iv, 1));
    mallory.crypto.Encode(cipher, c);
    mallory.crypto.Encode(iv, i);
    E2EControlRecord r({kAlice, u"pc", u"A1"}, {}, kAlice, keyId);
    EXPECT_TRUE(r.SetEncryptedBody(c, i, "A1"));
    return Payload(r);
  }
  // The payload's content body alone, as a client that writes only that one sends it.
  static qvx_xmpp::E2EActionParam ContentBodyOnly(qvx_xmpp::E2EActionParam payload) {
    payload.action = qvx_xmpp::E2EActionInfo();
    payload.kind = qvx_xmpp::E2EActionParam::kContent;
    return payload;
  }
  int Open(E2EPeer& peer, const CStringW& sender, const qvx_xmpp::E2EActionParam& body, CStringW* text) {
    return peer.ctx->DecryptMessageBody(sender, sender, body, text, 1);
  }

  hux_test::ScopedFakeClock clock;
  E2ENetwork net;
  E2EPeer alice{net, kAlice, u"A1"}, bob{net, kBob, u"B1"}, mallory{net, kMallory, u"M1"};
};

TEST_F(E2EServerAttacksTest, APushForgedFromPublicCertificatesChangesNoKeyAndItsMessagesDoNotOpen) {
  Pair();
  const E2ESessionKeyRecord before = bob.ctx->FindSession(kAlice)->currentKey;
  const size_t stored = bob.store.sessionKeys.size();
  CStringA key;
  mallory.crypto.GenerateKey(key);
  const Hux::Time keyTime = Hux::Time::Now() + Hux::TimeDelta::FromMinutes(1);
  const CStringA binding = KeyShareBinding(u"kc_forged", kAlice, kBob, u"B1", keyTime);
  const std::string first = ForgeShare(Pem(bob), Pem(alice), binding, key);
  // The forgery is a well-made wrap: opened without asking who signed it, it gives the server's key.
  CStringA opened;
  ASSERT_EQ(bob.crypto.UnwrapKeyFromPeer(CStringA(first), CStringA(Pem(alice)), binding, opened), 1);
  ASSERT_EQ(opened, key);

  CStringA wrapped, malloriesSignature;
  mallory.crypto.Encode(CStringA(first), wrapped);
  {
    // mallory can sign, but only as herself.
    CStringA f, second, accepted;
    ASSERT_TRUE(mallory.crypto.WrapKeyForPeer(CStringA(Pem(bob)), "bob@kelu.example", key, binding, f, second,
                                              accepted));
    mallory.crypto.Encode(second, malloriesSignature);
  }
  const struct {
    const char* name;
    CStringA signature;
  } pushes[] = {{"no signature", CStringA()}, {"another user's signature", malloriesSignature},
                {"a signature of no one", CStringA("AAAA")}};
  for (const auto& c : pushes) {
    E2EControlRecord r({kAlice, u"pc", u"A1"}, {kBob, u"pc", u"B1"}, kAlice, u"kc_forged");
    r.SetKeyPush(keyTime, c.signature, wrapped);
    // The server sets the stanza's sender to alice, as it may.
    EXPECT_EQ(bob.ctx->HandleControlMessage(kAlice, Payload(r), kAlice, 0), 0) << c.name;
    E2ESessionKeyRecord found;
    EXPECT_FALSE(bob.ctx->FindKey(kAlice, u"kc_forged", &found)) << c.name;
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey, before) << c.name;
    EXPECT_EQ(bob.store.sessionKeys.size(), stored) << c.name;
  }
  // A message the server writes under its key, shown as alice's, does not open.
  CStringW text;
  EXPECT_NE(Open(bob, kAlice, BodyUnder(key, u"kc_forged", "from alice, honestly"), &text), kE2EOk);
  EXPECT_TRUE(text.IsEmpty());

  // alice's own signed push is taken, and what she writes under it opens.
  CStringA aliceKey;
  ASSERT_EQ(bob.ctx->HandleControlMessage(kAlice, AlicePush(u"kc_pushed", keyTime, &aliceKey), kAlice, 0), 1);
  EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_pushed");
  EXPECT_EQ(Open(bob, kAlice, BodyUnder(aliceKey, u"kc_pushed", "really alice"), &text), kE2EOk);
  EXPECT_EQ(text, u"really alice");
}

// A key time far ahead of the receiver's clock would keep that key current against every later one.
TEST_F(E2EServerAttacksTest, AKeyDatedMoreThanFiveMinutesAheadNeverBecomesCurrent) {
  Pair();
  const struct {
    const char* name;
    int aheadSeconds;
    bool current;
  } cases[] = {{"four minutes ahead", 4 * 60, true},
               {"just five minutes ahead", 5 * 60, true},
               {"six minutes ahead", 6 * 60, false},
               {"a year ahead", 365 * 86400, false}};
  int n = 0;
  for (const auto& c : cases) {
    const CStringW keyId = CStringW(Hux::Utf8ToUtf16("kc_ahead" + std::to_string(n++)));
    const E2ESessionKeyRecord before = bob.ctx->FindSession(kAlice)->currentKey;
    CStringA key;
    const Hux::Time keyTime = Hux::Time::Now() + Hux::TimeDelta::FromSeconds(c.aheadSeconds);
    ASSERT_EQ(bob.ctx->HandleControlMessage(kAlice, AlicePush(keyId, keyTime, &key), kAlice, 0), 1) << c.name;
    E2ESessionKeyRecord found;
    EXPECT_TRUE(bob.ctx->FindKey(kAlice, keyId, &found)) << c.name;
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, c.current ? keyId : before.key_id) << c.name;
    // What alice wrote under it still opens.
    CStringW text;
    EXPECT_EQ(Open(bob, kAlice, BodyUnder(key, keyId, "dated ahead"), &text), kE2EOk) << c.name;
  }
  // Nor does a stored one become current when it is loaded again.
  E2ESessionKeyRecord stored;
  stored.key_id = u"kc_stored_ahead";
  stored.session_id = kAlice;
  stored.owner = u"A1";
  stored.creation_time = Hux::Time::Now() + Hux::TimeDelta::FromDays(30);
  bob.crypto.GenerateKey(stored.key);
  const CStringW current = bob.ctx->FindSession(kAlice)->currentKey.key_id;
  bob.ctx->LoadSessionKeysIntoEntries({stored});
  EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, current);
}

// A genuine response of alice's, re-labelled by the server for another key id, session or key time.
TEST_F(E2EServerAttacksTest, ARelabelledKeyResponseIsRefusedAndTheGenuineOneTaken) {
  Pair();
  net.groups[kRoom] = {kAlice, kBob};
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 0, u"kc_x", 0), 1);
  // bob asks alice for kc_x in their chat, and for kc_y and kc_x in the room, so each label is one he awaits.
  auto ask = [&](const CStringW& group, const CStringW& keyId) {
    CMSGE2EContext::ReceivedMessageRef ref;
    ref.groupId = group;
    ref.senderJid = kAlice;
    ref.keyId = keyId;
    ref.keyOwner = "A1";
    EXPECT_EQ(bob.ctx->RequestKeyForMessage(ref), 1);
    return bob.sent.back();
  };
  const qvx_xmpp::E2EActionParam request = ask({}, u"kc_x");
  ask({}, u"kc_y");
  net.stanzas.clear();
  ASSERT_EQ(alice.ctx->HandleControlMessage(kBob, request, kBob, 0), 1);
  const qvx_xmpp::E2EActionParam genuine = alice.sent.back();
  ASSERT_EQ(genuine.action.subKind, kE2EKeyResponse);
  net.stanzas.clear();

  const struct {
    const char* name;
    int header;
    CStringW text;
    int64_t shiftMicros;
  } relabels[] = {{"another key id", E2EControlRecord::kKeyId, u"kc_y", 0},
                  {"a later key time", -1, {}, 1000000},
                  {"an earlier key time", -1, {}, -1},
                  {"another session", E2EControlRecord::kSessionId, kRoom, 0}};
  for (const auto& c : relabels) {
    if (c.header == E2EControlRecord::kSessionId) {
      ask(kRoom, u"kc_x");
      net.stanzas.clear();
    }
    qvx_xmpp::E2EActionParam p = genuine;
    if (c.header >= 0) p.header.texts[static_cast<size_t>(c.header)] = c.text;
    p.action.quad.time = p.action.quad.time + Hux::TimeDelta::FromMicroseconds(c.shiftMicros);
    const size_t stored = bob.store.sessionKeys.size();
    bob.ctx->HandleControlMessage(kAlice, p, kAlice, 0);
    E2ESessionKeyRecord found;
    EXPECT_EQ(bob.store.sessionKeys.size(), stored) << c.name;
    const CStringW session = c.header == E2EControlRecord::kSessionId ? CStringW(kRoom) : CStringW(kAlice);
    EXPECT_FALSE(bob.ctx->FindKey(session, c.header == E2EControlRecord::kKeyId ? c.text : CStringW(u"kc_x"), &found))
        << c.name;
    net.stanzas.clear();
  }
  ask({}, u"kc_x");
  net.stanzas.clear();
  EXPECT_EQ(bob.ctx->HandleControlMessage(kAlice, genuine, kAlice, 0), 1);
  E2ESessionKeyRecord found;
  EXPECT_TRUE(bob.ctx->FindKey(kAlice, u"kc_x", &found));
}

// A kind-22 delivery is taken only as the answer to this device's own kind-21 request, from a member.
TEST_F(E2EServerAttacksTest, AKeyCipherDeliveryIsTakenOnlyAsAnAnswerFromAMember) {
  Pair();
  const CStringA bobSerial = Hux::ToUtf8(bob.ctx->MyCert().current.serial);
  // A delivery for bob's device B1, wrapped and signed by `from` for the session bob calls alice's, as bob's
  // own unwrap lays the session out (his jid when the sender is the peer of a one-to-one chat).
  auto delivery = [&](E2EPeer& from, const CStringW& keyId) {
    E2EKeyWrapParams block;
    block.s[E2EKeyWrapParams::kWrapSerial] = Hux::ToUtf8(from.ctx->MyCert().current.serial);
    block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(from.jid);
    block.s[E2EKeyWrapParams::kWrapCert] = CStringA(Pem(from));
    block.s[E2EKeyWrapParams::kUnwrapSerial] = bobSerial;
    block.s[E2EKeyWrapParams::kUnwrapCert] = CStringA(Pem(bob));
    block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(kBob);
    block.s[E2EKeyWrapParams::kKeyId] = Hux::ToUtf8(keyId);
    block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(from.jid == kAlice ? CStringW(kBob) : CStringW(kAlice));
    E2ECryptoBuffer buffer;
    from.crypto.GenerateKey(buffer.s[1]);
    EXPECT_TRUE(from.crypto.WrapKeyForDevice(block, buffer));
    CStringA t2, t3;
    from.crypto.Encode(buffer.s[2], t2);
    from.crypto.Encode(buffer.s[3], t3);
    qvx_xmpp::E2EActionParam p;
    p.kind = qvx_xmpp::E2EActionParam::kContent;
    p.content.contentKind = qvx_xmpp::E2EContentInfo::kKind22;
    p.content.text1 = Hux::ToUtf8(keyId);
    p.content.triple = {"B1", bobSerial, Hux::ToUtf8(kAlice)};
    p.content.pairText1 = block.s[E2EKeyWrapParams::kWrapSerial];
    p.content.pairText2 = FormatKeyCipher({t2, t3, {}, {}});
    return p;
  };
  clock.Advance(Hux::TimeDelta::FromSeconds(5));  // a key taken now would be the newest
  const E2ESessionKeyRecord before = bob.ctx->FindSession(kAlice)->currentKey;
  auto deliver = [&](E2EPeer& from, const CStringW& keyId, const char* what) {
    bob.ctx->HandleControlMessage(from.jid, delivery(from, keyId), from.jid, 0);
    net.Pump();  // the sender's certificate, when bob goes to fetch it
    E2ESessionKeyRecord found;
    EXPECT_FALSE(bob.ctx->FindKey(kAlice, keyId, &found)) << what;
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey, before) << what;
    net.stanzas.clear();
  };
  deliver(mallory, u"kc_mallory", "unsolicited, from an enrolled non-member");
  deliver(alice, u"kc_alice", "unsolicited, from a member");

  // bob asks for a key id in his chat with alice (the server has no cipher, alice lacks the key): an answer
  // from mallory is still not a member's.
  EXPECT_EQ(bob.ctx->QueryKeyCipher(kAlice, u"kc_mallory"), kE2EKeyPending);
  net.Pump();
  deliver(mallory, u"kc_mallory", "an answer to bob's request, from a non-member");

  // Asked for, and answered by the member who holds it: taken.
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 0, u"kc_unbound", 0), 1);
  EXPECT_EQ(bob.ctx->QueryKeyCipher(kAlice, u"kc_unbound"), kE2EKeyPending);
  net.Pump();
  E2ESessionKeyRecord found;
  EXPECT_TRUE(bob.ctx->FindKey(kAlice, u"kc_unbound", &found));
}

// A kind-20 body under `key`, written by `writer` but laid out as `author` wrote it to bob in `session` (the
// session as bob names it): the server names `author` as the stanza's sender.
qvx_xmpp::E2EActionParam BodyAs(E2EPeer& writer, const CStringA& key, const CStringW& keyId, const CStringW& author,
                                const CStringA& authorSerial, const CStringW& session, const char* text) {
  E2EKeyParams block;
  block.authorJid = Hux::ToUtf8(author);
  block.key = key;
  block.keyId = Hux::ToUtf8(keyId);
  block.sessionId = Hux::ToUtf8(session == author ? CStringW(kBob) : session);
  E2ECryptoBuffer buffer;
  buffer.s[0] = CStringA(text);
  EXPECT_TRUE(writer.crypto.EncryptMessage(block, buffer));
  qvx_xmpp::NarrowStringTriple item;
  writer.crypto.Encode(buffer.s[2], item.first);
  writer.crypto.Encode(buffer.s[1], item.second);
  writer.crypto.Encode(buffer.s[3], item.third);
  qvx_xmpp::E2EActionParam p;
  p.kind = qvx_xmpp::E2EActionParam::kContent;
  p.content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
  p.content.triples = {item};
  p.content.text1 = block.keyId;
  p.content.text2 = authorSerial;
  return p;
}

// mallory, in neither bob's chat with alice nor the room, binds a key of hers for bob's device under each
// session's id; the server hands it out as the key-cipher answer when bob asks for its id, himself or
// because a body "from alice" names it.
TEST_F(E2EServerAttacksTest, ANonMembersKeyFromTheKeyCipherAnswerChangesNoKeyAndOpensNoBody) {
  Pair();
  net.groups[kRoom] = {kAlice, kBob};
  alice.LearnDevices({kAlice, kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kRoom, {kAlice, kBob}), kE2EOk);
  net.Pump();
  const E2ESessionKeyRecord aliceRoomKey = alice.ctx->FindSession(kRoom)->ownSendingKey;
  // The member's key comes by the same road and is taken.
  ASSERT_EQ(bob.ctx->QueryKeyCipher(kRoom, aliceRoomKey.key_id), kE2EKeyPending);
  net.Pump();
  ASSERT_EQ(bob.ctx->FindSession(kRoom)->currentKey.key_id, aliceRoomKey.key_id);

  clock.Advance(Hux::TimeDelta::FromMinutes(1));  // her keys are the newest
  mallory.LearnDevices({kBob});
  const CStringA aliceSerial = Hux::ToUtf8(alice.ctx->MyCert().current.serial);
  const CStringW sessions[] = {kAlice, kRoom};
  for (const CStringW& session : sessions) {
    SCOPED_TRACE(Hux::ToUtf8String(session));
    ASSERT_EQ(mallory.ctx->PrepareSessionForSend(session, {kBob}), kE2EOk);
    net.Pump();
    const E2ESessionKeyRecord hers = mallory.ctx->FindSession(session)->ownSendingKey;
    const E2ESessionKeyRecord before = bob.ctx->FindSession(session)->currentKey;
    const size_t stored = bob.store.sessionKeys.size();
    const qvx_xmpp::E2EActionParam body = BodyAs(mallory, hers.key, hers.key_id, kAlice, aliceSerial, session,
                                                 "from alice, honestly");
    const struct {
      const char* name;
      std::function<void()> ask;
    } roads[] = {{"asked directly", [&] { bob.ctx->QueryKeyCipher(session, hers.key_id); }},
                 {"asked for a body naming it", [&] {
                    CStringW text;
                    EXPECT_EQ(bob.ctx->DecryptMessageBody(kAlice, session, body, &text, 0), kE2EKeyPending);
                  }}};
    for (const auto& road : roads) {
      SCOPED_TRACE(road.name);
      road.ask();
      net.Pump();
      E2ESessionKeyRecord found;
      EXPECT_FALSE(bob.ctx->FindKey(session, hers.key_id, &found));
      EXPECT_EQ(bob.ctx->FindSession(session)->currentKey, before);
      EXPECT_EQ(bob.store.sessionKeys.size(), stored);
      CStringW text;
      EXPECT_NE(bob.ctx->DecryptMessageBody(kAlice, session, body, &text, 0), kE2EOk);
      EXPECT_TRUE(text.IsEmpty());
      net.stanzas.clear();
    }
  }
  // A key bob holds as alice's never opens a body that claims another sender.
  const qvx_xmpp::E2EActionParam claimed =
      BodyAs(alice, aliceRoomKey.key, aliceRoomKey.key_id, kMallory,
             Hux::ToUtf8(mallory.ctx->MyCert().current.serial), kRoom, "from mallory?");
  CStringW text;
  EXPECT_NE(bob.ctx->DecryptMessageBody(kMallory, kRoom, claimed, &text, 0), kE2EOk);
  EXPECT_TRUE(text.IsEmpty());
  const qvx_xmpp::E2EActionParam genuine =
      BodyAs(alice, aliceRoomKey.key, aliceRoomKey.key_id, kAlice, aliceSerial, kRoom, "from alice");
  EXPECT_EQ(bob.ctx->DecryptMessageBody(kAlice, kRoom, genuine, &text, 0), kE2EOk);
  EXPECT_EQ(text, u"from alice");
}

// The server replays an old message of alice's; bob asks for its key after he took a newer one: by the
// key-cipher answer, and by alice's own kind-22 answer. The old key opens, but the newer stays current.
TEST_F(E2EServerAttacksTest, AnOlderKeyDeliveredAfterANewerOneNeverBecomesCurrent) {
  Pair();
  // Two keys of alice's made now: one bound on the server for bob (her sending key), one she holds alone.
  const CStringW bound = alice.ctx->FindSession(kBob)->ownSendingKey.key_id;
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 0, u"kc_old_unbound", 0), 1);
  clock.Advance(Hux::TimeDelta::FromMinutes(1));
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_new", 0), 1);
  net.Pump();
  ASSERT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_new");
  const size_t stored = bob.store.sessionKeys.size();
  clock.Advance(Hux::TimeDelta::FromMinutes(1));  // bob's clock is later than either

  const struct {
    const char* name;
    CStringW keyId;
  } roads[] = {{"the key-cipher answer", bound}, {"a kind-22 answer", u"kc_old_unbound"}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    EXPECT_EQ(bob.ctx->QueryKeyCipher(kAlice, road.keyId), kE2EKeyPending);
    net.Pump();
    E2ESessionKeyRecord found;
    ASSERT_TRUE(bob.ctx->FindKey(kAlice, road.keyId, &found));
    EXPECT_EQ(found.creation_time, alice.ctx->FindSession(kBob)->keys.at(road.keyId).begin()->second.creation_time);
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_new");
  }
  EXPECT_EQ(bob.store.sessionKeys.size(), stored + 2);
  // After a restart the stored keys line up the same way.
  bob.Start();
  ASSERT_TRUE(bob.ctx->LoadMyCert());
  EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_new");
}

// alice removed her device A1: bob's copy of her list shows A2 only. A1's certificate is still cached and
// stored at bob's, and still issued by the authority, but what A1 signs is no longer taken.
TEST_F(E2EServerAttacksTest, APushFromADeviceDroppedFromItsUsersListIsRefusedInMemoryAndAfterARestart) {
  Pair();
  E2EPeer alice2(net, kAlice, u"A2");
  ASSERT_TRUE(alice2.Enroll());
  bob.LearnDevices({kAlice});
  clock.Advance(Hux::TimeDelta::FromMinutes(1));
  CStringA key;
  ASSERT_EQ(bob.ctx->HandleControlMessage(kAlice, AlicePush(u"kc_listed", Hux::Time::Now(), &key), kAlice, 0), 1);
  ASSERT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_listed");

  ASSERT_TRUE(net.directory.RemoveDevice("alice@kelu.example", "A1"));
  bob.LearnDevices({kAlice});
  ASSERT_EQ(bob.ctx->DeviceLists().device_lists().at(kAlice).size(), 1u);
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "in memory");
    if (restart) {
      bob.Start();
      ASSERT_TRUE(bob.ctx->LoadMyCert());
    }
    clock.Advance(Hux::TimeDelta::FromMinutes(1));
    const CStringW keyId = restart ? u"kc_after_restart" : u"kc_dropped";
    const size_t stored = bob.store.sessionKeys.size();
    EXPECT_EQ(bob.ctx->HandleControlMessage(kAlice, AlicePush(keyId, Hux::Time::Now(), &key), kAlice, 0), 0);
    net.Pump();
    E2ESessionKeyRecord found;
    EXPECT_FALSE(bob.ctx->FindKey(kAlice, keyId, &found));
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_listed");
    EXPECT_EQ(bob.store.sessionKeys.size(), stored);
  }
}

// A key response alice signed for bob's other device B2, sealed to the certificate B1 holds: its binding
// names B2, so B1 does not take it. The same response signed for B1 is taken.
TEST_F(E2EServerAttacksTest, AKeyResponseSignedForAnotherDeviceIsRefused) {
  Pair();
  const struct {
    const char* name;
    CStringW device;
    CStringW keyId;
    bool taken;
  } cases[] = {{"signed for B2", u"B2", u"kc_for_b2", false}, {"signed for B1", u"B1", u"kc_for_b1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMSGE2EContext::ReceivedMessageRef ref;
    ref.senderJid = kAlice;
    ref.keyId = c.keyId;
    ref.keyOwner = "A1";
    ASSERT_EQ(bob.ctx->RequestKeyForMessage(ref), 1);
    net.stanzas.clear();
    const Hux::Time t = Hux::Time::Now();
    CStringA key, first, second, accepted, t1, t2;
    alice.crypto.GenerateKey(key);
    ASSERT_TRUE(alice.crypto.WrapKeyForPeer(CStringA(Pem(bob)), "bob@kelu.example", key,
                                            KeyShareBinding(c.keyId, kAlice, kBob, c.device, t), first, second,
                                            accepted));
    alice.crypto.Encode(first, t1);
    alice.crypto.Encode(second, t2);
    E2EControlRecord r({kAlice, u"pc", u"A1"}, {kBob, u"pc", u"B1"}, kAlice, c.keyId);
    ASSERT_TRUE(r.SetKeyResponse(t, "A1", CStringA(Pem(alice)), t2, t1, {}));
    bob.ctx->HandleControlMessage(kAlice, Payload(r), kAlice, 0);
    E2ESessionKeyRecord found;
    EXPECT_EQ(bob.ctx->FindKey(kAlice, c.keyId, &found) != 0, c.taken);
    EXPECT_EQ(found.key == key, c.taken);
    net.stanzas.clear();
  }
}

// bob asked alice for a key with a kind-21 request and took her kind-22 answer. The same answer again, and
// another answer to that request (another key under the id), change nothing.
TEST_F(E2EServerAttacksTest, ASecondDeliveryForOneRequestChangesNothing) {
  Pair();
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 0, u"kc_once", 0), 1);
  ASSERT_EQ(bob.ctx->QueryKeyCipher(kAlice, u"kc_once"), kE2EKeyPending);
  net.Pump();
  ASSERT_FALSE(alice.sent.empty());
  const qvx_xmpp::E2EActionParam answer = alice.sent.back();
  ASSERT_EQ(answer.content.contentKind, qvx_xmpp::E2EContentInfo::kKind22);
  E2ESessionKeyRecord taken;
  ASSERT_TRUE(bob.ctx->FindKey(kAlice, u"kc_once", &taken));
  EXPECT_EQ(bob.ctx->OpenKeyCipherAskCount(), 0u);  // answered: the ask is closed

  // Another key under the same id, wrapped and signed for this request by bob's own other device B2, a member
  // too: taken, it would be a second key of another owner under the id.
  E2EPeer bob2(net, kBob, u"B2");
  ASSERT_TRUE(bob2.Enroll());
  qvx_xmpp::E2EActionParam other = answer;
  {
    KeyCipherText parts;
    ASSERT_TRUE(ParseKeyCipher(answer.content.pairText2, &parts));
    E2EKeyWrapParams block;
    block.s[E2EKeyWrapParams::kWrapSerial] = Hux::ToUtf8(bob2.ctx->MyCert().current.serial);
    block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(kBob);
    block.s[E2EKeyWrapParams::kWrapCert] = CStringA(Pem(bob2));
    block.s[E2EKeyWrapParams::kUnwrapSerial] = Hux::ToUtf8(bob.ctx->MyCert().current.serial);
    block.s[E2EKeyWrapParams::kUnwrapCert] = CStringA(Pem(bob));
    block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(kBob);
    block.s[E2EKeyWrapParams::kKeyId] = "kc_once";
    block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(kAlice);
    block.binding = KeyCipherBinding(parts.keyTime, CStringW());
    E2ECryptoBuffer buffer;
    bob2.crypto.GenerateKey(buffer.s[1]);
    ASSERT_TRUE(bob2.crypto.WrapKeyForDevice(block, buffer));
    bob2.crypto.Encode(buffer.s[2], parts.first);
    bob2.crypto.Encode(buffer.s[3], parts.second);
    other.content.pairText1 = block.s[E2EKeyWrapParams::kWrapSerial];
    other.content.pairText2 = FormatKeyCipher(parts);
  }
  const size_t stored = bob.store.sessionKeys.size();
  const size_t results = bob.queryResults.size();
  const struct {
    const char* name;
    CStringW sender;
    const qvx_xmpp::E2EActionParam& delivery;
  } deliveries[] = {{"the same answer again", kAlice, answer}, {"another device's answer", kBob, other}};
  for (const auto& d : deliveries) {
    SCOPED_TRACE(d.name);
    bob.ctx->HandleControlMessage(d.sender, d.delivery, kAlice, 0);
    net.Pump();
    E2ESessionKeyRecord found;
    ASSERT_TRUE(bob.ctx->FindKey(kAlice, u"kc_once", &found));
    EXPECT_EQ(found.key, taken.key);
    EXPECT_EQ(bob.ctx->FindSession(kAlice)->keys.at(u"kc_once").size(), 1u);
    EXPECT_EQ(bob.store.sessionKeys.size(), stored);
    EXPECT_EQ(bob.queryResults.size(), results);
  }
}

// A kind-22 answer of the older form (no signed key time), as a client before this change wrote it: its key
// opens what alice wrote under it, but never becomes current and is not stored.
TEST_F(E2EServerAttacksTest, AnOlderFormKeyCipherOpensButNeverBecomesCurrentNorIsStored) {
  Pair();
  clock.Advance(Hux::TimeDelta::FromMinutes(1));  // taken by this clock, it would be the newest
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 0, u"kc_legacy", 0), 1);
  const CStringA key = alice.ctx->FindSession(kBob)->keys.at(u"kc_legacy").begin()->second.key;
  // bob's kind-21 request finds alice away; the answer below is hers, in the older form.
  std::erase(net.peers, &alice);
  EXPECT_EQ(bob.ctx->QueryKeyCipher(kAlice, u"kc_legacy"), kE2EKeyPending);
  net.Pump();
  net.peers.push_back(&alice);
  const CStringA bobSerial = Hux::ToUtf8(bob.ctx->MyCert().current.serial);
  E2EKeyWrapParams block;
  block.s[E2EKeyWrapParams::kWrapSerial] = Hux::ToUtf8(alice.ctx->MyCert().current.serial);
  block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(kAlice);
  block.s[E2EKeyWrapParams::kWrapCert] = CStringA(Pem(alice));
  block.s[E2EKeyWrapParams::kUnwrapSerial] = bobSerial;
  block.s[E2EKeyWrapParams::kUnwrapCert] = CStringA(Pem(bob));
  block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(kBob);
  block.s[E2EKeyWrapParams::kKeyId] = "kc_legacy";
  block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(kBob);
  E2ECryptoBuffer buffer;
  buffer.s[1] = key;
  ASSERT_TRUE(alice.crypto.WrapKeyForDevice(block, buffer));
  KeyCipherText parts;
  alice.crypto.Encode(buffer.s[2], parts.first);
  alice.crypto.Encode(buffer.s[3], parts.second);
  qvx_xmpp::E2EActionParam p;
  p.kind = qvx_xmpp::E2EActionParam::kContent;
  p.content.contentKind = qvx_xmpp::E2EContentInfo::kKind22;
  p.content.text1 = "kc_legacy";
  p.content.triple = {"B1", bobSerial, Hux::ToUtf8(kAlice)};
  p.content.pairText1 = block.s[E2EKeyWrapParams::kWrapSerial];
  p.content.pairText2 = FormatKeyCipher(parts);
  ASSERT_EQ(p.content.pairText2.str().find(':'), p.content.pairText2.str().rfind(':'));  // two parts

  const size_t stored = bob.store.sessionKeys.size();
  bob.ctx->HandleControlMessage(kAlice, p, kAlice, 0);
  net.Pump();
  E2ESessionKeyRecord found;
  ASSERT_TRUE(bob.ctx->FindKey(kAlice, u"kc_legacy", &found));
  EXPECT_EQ(found.key, key);
  EXPECT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_p2p");
  EXPECT_EQ(bob.store.sessionKeys.size(), stored);
  CStringW text;
  const qvx_xmpp::E2EActionParam body = BodyAs(alice, key, u"kc_legacy", kAlice,
                                               Hux::ToUtf8(alice.ctx->MyCert().current.serial), kAlice, "old times");
  EXPECT_EQ(bob.ctx->DecryptMessageBody(kAlice, kAlice, body, &text, 0), kE2EOk);
  EXPECT_EQ(text, u"old times");
}

// Each hostile stanza leaves the target's keys, states and outbox as they were; each is paired with the
// same stanza from where it belongs, which does act, so a refusal is never one by accident.
TEST_F(E2EServerAttacksTest, StrangersOtherAddresseesAndOwnOtherDevicesAreNotHeard) {
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
  E2EPeer alice2(net, kAlice, u"A2");
  ASSERT_TRUE(alice2.Enroll());
  net.groups[kRoom] = {kAlice, kBob};
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kRoom, {kAlice, kBob}), kE2EOk);
  net.Pump();
  const CStringW roomKey = alice.ctx->FindSession(kRoom)->currentKey.key_id;
  // alice invites bob: her session waits for his answer.
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  qvx_xmpp::E2EActionParam invitation;
  auto invite = [&] {
    ASSERT_EQ(alice.ctx->InviteKeyExchange(kBob, &invitation, u"kc_invited"), kE2EOk);
  };
  invite();
  auto waiting = [&] {
    const E2ESessionKeyEntry* e = alice.ctx->FindSession(kBob);
    return e->waiting == 1 && e->pendingKeyId == u"kc_invited" && e->state == kSessionKeyRequested;
  };
  ASSERT_TRUE(waiting());

  const E2EIdentity malloryId{kMallory, u"pc", u"M1"}, bobId{kBob, u"pc", u"B1"}, alice2Id{kAlice, u"pc", u"A2"};
  const E2EIdentity toAlice{kAlice, u"pc", u"A1"};
  auto record = [](const E2EIdentity& from, const E2EIdentity& to, const CStringW& session, const CStringW& keyId) {
    return E2EControlRecord(from, to, session, keyId);
  };
  // A key response to the invitation, signed by whoever sends it.
  auto response = [&](E2EPeer& from, const E2EIdentity& id) {
    E2EControlRecord r = record(id, toAlice, kBob, u"kc_theirs");
    CStringA key, first, second, accepted, t1, t2;
    from.crypto.GenerateKey(key);
    const Hux::Time t = Hux::Time::Now();
    from.crypto.WrapKeyForPeer(CStringA(Pem(alice)), "alice@kelu.example", key,
                               KeyShareBinding(u"kc_theirs", kBob, kAlice, u"A1", t), first, second, accepted);
    from.crypto.Encode(first, t1);
    from.crypto.Encode(second, t2);
    r.SetKeyResponse(t, Hux::ToUtf8(id.device), Hux::ToUtf8(from.ctx->MyCert().current.certificate), t2, t1, {});
    return Payload(r);
  };
  auto errorReply = [&](const E2EIdentity& id) {
    E2EControlRecord r = record(id, toAlice, kBob, u"kc_invited");
    r.SetErrorReply(kE2EReplyNoKey);
    return Payload(r);
  };
  auto ack = [&](const E2EIdentity& id) {
    E2EControlRecord r = record(id, toAlice, kBob, u"kc_invited");
    r.SetKeyAck();
    return Payload(r);
  };
  auto notice = [&](const E2EIdentity& id) {
    E2EControlRecord r = record(id, toAlice, kBob, u"kc_invited");
    r.SetUndecryptable(u"msg-1");
    return Payload(r);
  };
  auto announce = [&](const E2EIdentity& to) {
    E2EControlRecord r = record(bobId, to, kBob, u"kc_announced");
    r.SetNewKey();
    return Payload(r);
  };
  auto cipherRequest = [&](const CStringA& serial) {
    qvx_xmpp::E2EActionParam p;
    p.kind = qvx_xmpp::E2EActionParam::kContent;
    p.content.contentKind = qvx_xmpp::E2EContentInfo::kKind21;
    p.content.text1 = Hux::ToUtf8(roomKey);
    p.content.triple = {"X1", serial, Hux::ToUtf8(kRoom)};
    return p;
  };
  const CStringA mallorySerial = Hux::ToUtf8(mallory.ctx->MyCert().current.serial);
  const CStringA bobSerial = Hux::ToUtf8(bob.ctx->MyCert().current.serial);

  struct Case {
    const char* name;
    CStringW stanzaSender;
    CStringW session;
    std::function<qvx_xmpp::E2EActionParam()> payload;
    int fromOwnDevice;
    bool acts;  // the same from where it belongs does change something
  };
  const std::vector<Case> cases = {
      {"an invitation answered by a non-member", kMallory, kBob, [&] { return response(mallory, malloryId); }, 0,
       false},
      {"an error reply from a stranger", kMallory, kBob, [&] { return errorReply(malloryId); }, 0, false},
      {"an error reply from the own other device", kAlice, kBob, [&] { return errorReply(alice2Id); }, 1, false},
      {"an acknowledgement from the own other device", kAlice, kBob, [&] { return ack(alice2Id); }, 1, false},
      {"a notice from the own other device", kAlice, kBob, [&] { return notice(alice2Id); }, 1, false},
      {"an announcement for another jid", kBob, kBob, [&] { return announce({kMallory, u"pc", u"A1"}); }, 0, false},
      {"an announcement for another device", kBob, kBob, [&] { return announce({kAlice, u"pc", u"A2"}); }, 0, false},
      {"an announcement for another resource", kBob, kBob, [&] { return announce({kAlice, u"phone", u"A1"}); }, 0,
       false},
      {"a kind-21 request from a non-member", kMallory, kRoom, [&] { return cipherRequest(mallorySerial); }, 0, false},
      // The same, from where each belongs.
      {"an announcement for this device", kBob, kBob, [&] { return announce(toAlice); }, 0, true},
      {"a kind-21 request from a member", kBob, kRoom, [&] { return cipherRequest(bobSerial); }, 0, true},
      {"a notice from the peer", kBob, kBob, [&] { return notice(bobId); }, 0, true},
      {"an error reply from the peer", kBob, kBob, [&] { return errorReply(bobId); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!waiting()) invite();
    const size_t sent = alice.sent.size(), keys = alice.store.sessionKeys.size();
    const size_t notices = alice.undecryptable.size(), done = alice.invitationsDone.size();
    const E2ESessionKeyRecord current = alice.ctx->FindSession(kBob)->currentKey;
    alice.ctx->HandleControlMessage(c.stanzaSender, c.payload(), c.session, c.fromOwnDevice);
    net.Pump();
    const bool changed = alice.sent.size() != sent || alice.store.sessionKeys.size() != keys ||
                         alice.undecryptable.size() != notices || alice.invitationsDone.size() != done ||
                         !waiting() || !(alice.ctx->FindSession(kBob)->currentKey == current);
    EXPECT_EQ(changed, c.acts);
    net.stanzas.clear();
  }
}

TEST_F(E2EServerAttacksTest, EveryMessageAndEveryFileChunkHasItsOwnNonce) {
  hux_test::ScopedDataDir dir;
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  qvx_xmpp::E2EActionParam one, two;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"same words", &one), kE2EOk);
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"same words", &two), kE2EOk);
  ASSERT_EQ(one.content.contentKind, qvx_xmpp::E2EContentInfo::kKind20);
  EXPECT_NE(one.content.triples[0].second, two.content.triples[0].second);  // the GCM nonce
  EXPECT_NE(one.content.triples[0].first, two.content.triples[0].first);
  EXPECT_NE(one.action.text2, two.action.text2);  // the type-5 IV
  EXPECT_NE(one.action.text1, two.action.text1);

  // A file of equal chunks: with one nonce for all, the cipher of the first chunk's start would come again.
  const std::string plain = dir.path() + "/same.bin", sealed = dir.path() + "/same.e2e";
  std::ofstream(plain) << std::string(3 * OpenSslCryptoService::kFileChunk, 'z');
  qvx_xmpp::E2EActionParam payload;
  ASSERT_EQ(alice.ctx->EncryptFile(kBob, E2ECryptFile{CStringW(Hux::Utf8ToUtf16(plain)),
                                                      CStringW(Hux::Utf8ToUtf16(sealed)), {}},
                                   &payload),
            kE2EOk);
  std::ifstream in(sealed, std::ios::binary);
  const std::string cipher(std::istreambuf_iterator<char>(in), {});
  constexpr size_t kHeader = 16;  // the format's mark and the file's nonce base
  ASSERT_GT(cipher.size(), kHeader + 64);
  const std::string start = cipher.substr(kHeader, 32);
  EXPECT_EQ(cipher.find(start, kHeader + 1), std::string::npos);
}

TEST_F(E2EServerAttacksTest, AKind20BodyThatDoesNotOpenYieldsNoText) {
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  net.Pump();
  qvx_xmpp::E2EActionParam both;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"only for bob", &both), kE2EOk);
  const qvx_xmpp::E2EActionParam body = ContentBodyOnly(both);
  CStringW text;
  EXPECT_EQ(Open(bob, kAlice, body, &text), kE2EKeyPending);
  net.Pump();
  ASSERT_EQ(Open(bob, kAlice, body, &text), kE2EOk);
  ASSERT_EQ(text, u"only for bob");
  // A changed byte in the cipher, the nonce or the tag, or a body claimed by another sender.
  for (int part = 0; part < 4; ++part) {
    qvx_xmpp::E2EActionParam bad = body;
    CStringA* field = part == 0 ? &bad.content.triples[0].first
                      : part == 1 ? &bad.content.triples[0].second
                                  : &bad.content.triples[0].third;
    if (part < 3) {
      CStringA raw, text64;
      bob.crypto.Decode(*field, raw);
      raw.str()[0] = static_cast<char>(raw.str()[0] ^ 0x01);
      bob.crypto.Encode(raw, text64);
      *field = text64;
    }
    CStringW out = u"untouched";
    const int code = bob.ctx->DecryptMessageBody(part == 3 ? kMallory : kAlice, kAlice, bad, &out, 1);
    EXPECT_NE(code, kE2EOk) << part;
    EXPECT_EQ(out, u"untouched") << part;
  }
}

// A key stored before keys named the user who vouched for them is no user's: it never opens a body, whether its
// bytes are the writer's or another's. The body waits for its writer's key (pending, asked of the server, not a
// failure to open), which then opens it.
TEST_F(E2EServerAttacksTest, AStoredKeyOfNoKnownUserNeverOpensABody) {
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
  CStringA alicesKey, mallorysKey;
  alice.crypto.GenerateKey(alicesKey);
  mallory.crypto.GenerateKey(mallorysKey);
  for (const auto& [what, storedBytes] :
       {std::pair{"the writer's bytes", alicesKey}, std::pair{"another's bytes", mallorysKey}}) {
    SCOPED_TRACE(what);
    bob.Start();
    E2ESessionKeyRecord stored;
    stored.key_id = u"kc_old";
    stored.session_id = kAlice;
    stored.owner = u"A1";
    stored.key = storedBytes;
    stored.creation_time = Hux::Time::Now() - Hux::TimeDelta::FromDays(30);
    bob.ctx->LoadSessionKeysIntoEntries({stored});
    ASSERT_NE(bob.ctx->FindSession(kAlice), nullptr);
    CStringW text = u"untouched";
    EXPECT_EQ(Open(bob, kAlice, BodyUnder(alicesKey, u"kc_old", "from the old days"), &text), kE2EKeyPending);
    EXPECT_EQ(text, u"untouched");
  }
}

// A payload's two bodies that both fail to open answer what the content body's road said: a key on its way
// (the body opens once it comes) is not reported as a body that cannot be opened, nor the other way round.
TEST_F(E2EServerAttacksTest, WhenBothBodiesFailTheContentBodysAnswerIsTheAnswer) {
  Pair();
  qvx_xmpp::E2EActionParam both;
  ASSERT_EQ(alice.ctx->EncryptMessageBody(kBob, u"two bodies", &both), kE2EOk);
  ASSERT_TRUE(both.IsAction());
  ASSERT_FALSE(both.content.triples.empty());
  CStringW text;
  bob.ctx->DecryptMessageBody(kAlice, kAlice, both, &text, 0);
  net.Pump();  // whatever key was asked for has come
  ASSERT_EQ(bob.ctx->DecryptMessageBody(kAlice, kAlice, both, &text, 0), kE2EOk);
  // A body that does not open under the key it names: its cipher text with one byte changed.
  auto spoil = [&](CStringA* field) {
    CStringA raw, changed;
    bob.crypto.Decode(*field, raw);
    raw.str()[0] = static_cast<char>(raw.str()[0] ^ 0x01);
    bob.crypto.Encode(raw, changed);
    *field = changed;
  };
  qvx_xmpp::E2EActionParam pendingFirst = both;
  pendingFirst.content.text1 = "kc_not_here_yet";
  spoil(&pendingFirst.action.text1);
  qvx_xmpp::E2EActionParam failedFirst = both;
  spoil(&failedFirst.content.triples[0].first);
  failedFirst.header.texts[E2EControlRecord::kKeyId] = u"kc_not_here_yet";
  for (const auto& [what, payload, code] : {std::tuple{"content key on its way", pendingFirst, kE2EKeyPending},
                                            std::tuple{"content body spoiled", failedFirst, kE2ECryptoFailed}}) {
    SCOPED_TRACE(what);
    text = u"untouched";
    EXPECT_EQ(bob.ctx->DecryptMessageBody(kAlice, kAlice, payload, &text, 0), code);
    EXPECT_EQ(text, u"untouched");
  }
}

// The user's own text handed back "from" the peer, on the content body's road alone: the user's own key of that
// id is never tried, so the body waits for a key of the peer's (pending) rather than failing under the wrong one.
TEST_F(E2EServerAttacksTest, TheContentRoadNeverTriesTheUsersOwnKey) {
  Pair();
  ASSERT_EQ(bob.ctx->PrepareSessionForSend(kAlice, {kAlice}), kE2EOk);
  net.Pump();
  qvx_xmpp::E2EActionParam both;
  ASSERT_EQ(bob.ctx->EncryptMessageBody(kAlice, u"I owe alice 100", &both), kE2EOk);
  const qvx_xmpp::E2EActionParam own = ContentBodyOnly(both);
  net.requests.clear();
  CStringW text = u"untouched";
  EXPECT_EQ(bob.ctx->DecryptMessageBody(kAlice, kAlice, own, &text, 0), kE2EKeyPending);
  EXPECT_EQ(text, u"untouched");
  // What it waits for is a key of that id for alice's text, asked of the server, not alice's certificate under
  // bob's own serial.
  ASSERT_EQ(net.requests.size(), 1u);
  const auto* asked = dynamic_cast<XMS_MyQueryKeyCipherRequest*>(net.requests.front().second);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->keyId, own.content.text1);
  // As his own, it opens.
  EXPECT_EQ(bob.ctx->DecryptMessageBody(kBob, kAlice, own, &text, 0), kE2EOk);
  EXPECT_EQ(text, u"I owe alice 100");
}

// A body is opened only under a key of the sender the message names, whichever road it comes by: the
// server hands bob his own text back "from alice", and a room member's text "from" another member. The same
// bodies under their writers' names open, so no refusal is one by accident.
TEST_F(E2EServerAttacksTest, ABodyOpensOnlyAsItsWritersByEveryRoad) {
  hux_test::ScopedDataDir dir;
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
  net.groups[kRoom] = {kAlice, kBob, kMallory};
  alice.LearnDevices({kAlice, kBob, kMallory});
  bob.LearnDevices({kAlice, kBob});
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
  ASSERT_EQ(alice.ctx->PrepareSessionForSend(kRoom, {kAlice, kBob, kMallory}), kE2EOk);
  ASSERT_EQ(bob.ctx->PrepareSessionForSend(kAlice, {kAlice}), kE2EOk);
  net.Pump();
  ASSERT_EQ(bob.ctx->QueryKeyCipher(kAlice, alice.ctx->FindSession(kBob)->ownSendingKey.key_id), kE2EKeyPending);
  ASSERT_EQ(bob.ctx->QueryKeyCipher(kRoom, alice.ctx->FindSession(kRoom)->ownSendingKey.key_id), kE2EKeyPending);
  net.Pump();
  // alice's newer key becomes the chat's current key at bob's: what bob writes now is still his own.
  clock.Advance(Hux::TimeDelta::FromMinutes(1));
  ASSERT_EQ(alice.ctx->CreateSessionKey(kBob, 1, u"kc_alices_newer", 0), 1);
  net.Pump();
  ASSERT_EQ(bob.ctx->FindSession(kAlice)->currentKey.key_id, u"kc_alices_newer");

  // One text and one picture with its preview, as `writer` sends them in its `session`.
  struct Written {
    qvx_xmpp::E2EActionParam text, file;
    std::string sealedFile, sealedPreview;
  };
  int files = 0;
  auto write = [&](E2EPeer& writer, const CStringW& session, const char16_t* text) {
    Written w;
    EXPECT_EQ(writer.ctx->EncryptMessageBody(session, text, &w.text), kE2EOk);
    const std::string plain = dir.path() + "/plain" + std::to_string(files);
    w.sealedFile = dir.path() + "/sealed" + std::to_string(files++);
    std::ofstream(plain) << "picture bytes";
    EXPECT_EQ(writer.ctx->EncryptFile(session,
                                      E2ECryptFile{CStringW(Hux::Utf8ToUtf16(plain)),
                                                   CStringW(Hux::Utf8ToUtf16(w.sealedFile)), {}},
                                      &w.file),
              kE2EOk);
    EXPECT_EQ(writer.ctx->EncryptPreview(session, "preview bytes", &w.sealedPreview), kE2EOk);
    return w;
  };
  const Written bobsOwn = write(bob, kAlice, u"I owe alice 100");
  const Written alicesChat = write(alice, kBob, u"alice in the chat");
  const Written alicesRoom = write(alice, kRoom, u"alice in the room");

  // The roads a body reaches bob by: the payload as sent, each of its two bodies alone (the second is what an
  // older client reads and writes), a stored message reopened, the file and the picture's preview.
  auto only = [](qvx_xmpp::E2EActionParam p, bool content) {
    if (content) {
      p.action = qvx_xmpp::E2EActionInfo();
      p.kind = qvx_xmpp::E2EActionParam::kContent;
    } else {
      p.content = qvx_xmpp::E2EContentInfo();
      p.kind = qvx_xmpp::E2EActionParam::kAction;
    }
    return p;
  };
  using Road = std::function<bool(const CStringW&, const CStringW&, const Written&, std::string*)>;
  // The text road: the payload as `shape` leaves it, opened as a live (0) or a stored (1) message is.
  auto text = [&](std::function<qvx_xmpp::E2EActionParam(const qvx_xmpp::E2EActionParam&)> shape,
                  int requireReady) -> Road {
    return [&, shape, requireReady](const CStringW& sender, const CStringW& session, const Written& w,
                                    std::string* shown) {
      CStringW opened;
      const bool ok = bob.ctx->DecryptMessageBody(sender, session, shape(w.text), &opened, requireReady) == kE2EOk;
      *shown = Hux::ToUtf8String(opened);
      return ok;
    };
  };
  auto whole = [](const qvx_xmpp::E2EActionParam& p) { return p; };
  const struct {
    const char* name;
    Road open;
  } roads[] = {
      {"both bodies", text(whole, 0)},
      {"the content body alone", text([&](const qvx_xmpp::E2EActionParam& p) { return only(p, true); }, 0)},
      {"the second body alone", text([&](const qvx_xmpp::E2EActionParam& p) { return only(p, false); }, 1)},
      {"a stored message reopened", text(whole, 1)},
      {"the file",
       [&](const CStringW& sender, const CStringW& session, const Written& w, std::string* shown) {
         const std::string out = w.sealedFile + ".opened";
         std::filesystem::remove(out);
         const bool opened = bob.ctx->DecryptReceivedFile(sender, session, w.file,
                                                          CStringW(Hux::Utf8ToUtf16(w.sealedFile)),
                                                          CStringW(Hux::Utf8ToUtf16(out))) == kE2EOk;
         std::ifstream in(out, std::ios::binary);
         *shown = std::string(std::istreambuf_iterator<char>(in), {});
         return opened;
       }},
      {"the preview",
       [&](const CStringW& sender, const CStringW& session, const Written& w, std::string* shown) {
         return bob.ctx->DecryptPreview(sender, session, w.file, w.sealedPreview, shown) == kE2EOk;
       }},
  };
  const struct {
    const char* name;
    CStringW sender;
    CStringW session;  // as bob names it
    const Written& body;
    bool opens;
  } cases[] = {
      {"bob's own text handed back from alice", kAlice, kAlice, bobsOwn, false},
      {"alice's room text labelled as mallory's", kMallory, kRoom, alicesRoom, false},
      {"alice's text as hers", kAlice, kAlice, alicesChat, true},
      {"alice's room text as hers", kAlice, kRoom, alicesRoom, true},
  };
  for (const auto& road : roads) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      std::string shown;
      bool opened = road.open(c.sender, c.session, c.body, &shown);
      net.Pump();  // whatever key was asked for has come
      shown.clear();
      opened = road.open(c.sender, c.session, c.body, &shown) || opened;
      EXPECT_EQ(opened, c.opens);
      if (!c.opens) {
        EXPECT_EQ(shown, "");
      }
      net.stanzas.clear();
    }
  }
}

// A key share (a response or a push) is taken only under the signature of a device that bob's copy of its
// user's list holds, checked with the certificate listed for it; a device the list does not hold has the
// list fetched again, so that a device added since is heard the next time.
TEST_F(E2EServerAttacksTest, AKeyShareIsTakenOnlyFromADeviceTheListHoldsUnderItsListedCertificate) {
  Pair();
  std::vector<std::unique_ptr<E2EPeer>> dropped, added;
  for (const char16_t* id : {u"D0", u"D1"}) {
    dropped.push_back(std::make_unique<E2EPeer>(net, kAlice, id));
    ASSERT_TRUE(dropped.back()->Enroll());
  }
  bob.LearnDevices({kAlice});
  for (const char* id : {"D0", "D1"}) ASSERT_TRUE(net.directory.RemoveDevice("alice@kelu.example", id));
  bob.LearnDevices({kAlice});
  ASSERT_EQ(bob.ctx->DeviceLists().device_lists().at(kAlice).size(), 1u);
  // A share of a new key under `keyId` for bob's B1, signed by `signer`, sent as the device `claimed`.
  auto share = [&](E2EPeer& signer, const CStringW& claimed, const CStringW& keyId, bool push) {
    const Hux::Time t = Hux::Time::Now();
    CStringA key, first, second, accepted, t1, t2;
    signer.crypto.GenerateKey(key);
    EXPECT_TRUE(signer.crypto.WrapKeyForPeer(CStringA(Pem(bob)), "bob@kelu.example", key,
                                             KeyShareBinding(keyId, kAlice, kBob, u"B1", t), first, second, accepted));
    signer.crypto.Encode(first, t1);
    signer.crypto.Encode(second, t2);
    E2EControlRecord r({kAlice, u"pc", claimed}, {kBob, u"pc", u"B1"}, kAlice, keyId);
    if (push) {
      EXPECT_TRUE(r.SetKeyPush(t, t2, t1));
    } else {
      CMSGE2EContext::ReceivedMessageRef ref;
      ref.senderJid = kAlice;
      ref.keyId = keyId;
      ref.keyOwner = Hux::ToUtf8(claimed);
      EXPECT_EQ(bob.ctx->RequestKeyForMessage(ref), 1);
      net.stanzas.clear();
      EXPECT_TRUE(r.SetKeyResponse(t, Hux::ToUtf8(claimed), CStringA(Pem(signer)), t2, t1, {}));
    }
    return Payload(r);
  };
  auto taken = [&](E2EPeer& signer, const CStringW& claimed, const CStringW& keyId, bool push) {
    bob.ctx->HandleControlMessage(kAlice, share(signer, claimed, keyId, push), kAlice, 0);
    net.stanzas.clear();
    return bob.ctx->FindKey(kAlice, keyId, nullptr) != 0;
  };
  for (const bool push : {false, true}) {
    SCOPED_TRACE(push ? "a push" : "a response");
    const size_t r = push ? 1 : 0;
    const CStringW road = push ? u"push_" : u"resp_";
    // Enrolled after bob last fetched alice's list.
    added.push_back(std::make_unique<E2EPeer>(net, kAlice, push ? u"N1" : u"N0"));
    ASSERT_TRUE(added.back()->Enroll());
    const struct {
      const char* name;
      E2EPeer& signer;
      CStringW claimed;
      bool taken;
    } cases[] = {
        {"a device the list dropped", *dropped[r], dropped[r]->device, false},
        {"a listed device's id not its own", alice, u"AX", false},
        {"another device of the user's as the listed one", *added[r], u"A1", false},
        {"the listed device", alice, u"A1", true},
        {"a device added since the list was fetched", *added[r], added[r]->device, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(taken(c.signer, c.claimed, road + Hux::FromUtf8(c.name), push), c.taken);
    }
    // The last one had the list fetched: the added device is heard now.
    net.Pump();
    EXPECT_TRUE(taken(*added[r], added[r]->device, road + u"after the list came", push));
  }
}

// A room key handed to bob as the server's key-cipher answer, or as a kind-22 answer to his own kind-21 ask,
// is taken only from a member, for a member owner, wrapped by a device still on its user's list.
TEST_F(E2EServerAttacksTest, APassedOnRoomKeyIsTakenOnlyFromAListedMemberDeviceForAMemberOwner) {
  ASSERT_TRUE(alice.Enroll() && bob.Enroll() && mallory.Enroll());
  net.groups[kRoom] = {kAlice, kBob};
  E2EPeer aliceDropped(net, kAlice, u"AD");
  ASSERT_TRUE(aliceDropped.Enroll());
  bob.LearnDevices({kAlice, kMallory});
  ASSERT_EQ(bob.ctx->PrepareSessionForSend(kRoom, {kAlice, kBob}), kE2EOk);
  net.Pump();
  const CStringA bobSerial = Hux::ToUtf8(bob.ctx->MyCert().current.serial);
  // A new key under `keyId` wrapped by `wrapper` for bob's device, naming `owner` (none: the wrapper's own).
  auto cipher = [&](E2EPeer& wrapper, const CStringW& keyId, const CStringW& owner, bool older) {
    const Hux::Time t = Hux::Time::Now();
    E2EKeyWrapParams block;
    block.s[E2EKeyWrapParams::kWrapSerial] = Hux::ToUtf8(wrapper.ctx->MyCert().current.serial);
    block.s[E2EKeyWrapParams::kWrapJid] = Hux::ToUtf8(wrapper.jid);
    block.s[E2EKeyWrapParams::kWrapCert] = CStringA(Pem(wrapper));
    block.s[E2EKeyWrapParams::kUnwrapSerial] = bobSerial;
    block.s[E2EKeyWrapParams::kUnwrapCert] = CStringA(Pem(bob));
    block.s[E2EKeyWrapParams::kUnwrapJid] = Hux::ToUtf8(kBob);
    block.s[E2EKeyWrapParams::kKeyId] = Hux::ToUtf8(keyId);
    block.s[E2EKeyWrapParams::kSessionId] = Hux::ToUtf8(kRoom);
    if (!older) block.binding = KeyCipherBinding(t, owner);
    E2ECryptoBuffer buffer;
    wrapper.crypto.GenerateKey(buffer.s[1]);
    EXPECT_TRUE(wrapper.crypto.WrapKeyForDevice(block, buffer));
    KeyCipherText parts;
    wrapper.crypto.Encode(buffer.s[2], parts.first);
    wrapper.crypto.Encode(buffer.s[3], parts.second);
    if (!older) parts.keyTime = t;
    if (!owner.IsEmpty()) wrapper.crypto.Encode(Hux::ToUtf8(owner), parts.owner);
    return FormatKeyCipher(parts);
  };
  const struct {
    const char* name;
    E2EPeer& wrapper;
    CStringW owner;
    bool taken;
    bool older;  // no signed key time: it only opens, is neither current nor stored
  } cases[] = {
      {"a device its user's list dropped", aliceDropped, {}, false, false},
      {"a member naming a non-member owner", alice, kMallory, false, false},
      {"a non-member naming a member owner", mallory, kAlice, false, false},
      {"a member's own key", alice, {}, true, false},
      {"a member's key in the older form", alice, {}, true, true},
  };
  // What each road hands bob, made while the dropped device was still listed.
  std::map<std::string, qvx_xmpp::E2EActionParam> deliveries;
  for (const auto& c : cases) {
    const CStringW keyId = u"server_" + Hux::FromUtf8(c.name);
    struct Bind : QV_webservice::XMS_BindCertsWithKey {
      int OnRequestDone() override { return 0; }
    } bind;
    bind.keyId = Hux::ToUtf8(keyId);
    bind.sessionId = Hux::ToUtf8(kRoom);
    bind.serial = Hux::ToUtf8(c.wrapper.ctx->MyCert().current.serial);
    QV_webservice::BindUserItem user;
    user.userJid = Hux::ToUtf8(kBob);
    user.devices.push_back({"B1", bobSerial, cipher(c.wrapper, keyId, c.owner, c.older)});
    bind.users.push_back(user);
    ASSERT_TRUE(net.directory.Answer(&bind));
    qvx_xmpp::E2EActionParam p;
    p.kind = qvx_xmpp::E2EActionParam::kContent;
    p.content.contentKind = qvx_xmpp::E2EContentInfo::kKind22;
    p.content.text1 = Hux::ToUtf8(u"kind22_" + Hux::FromUtf8(c.name));
    p.content.triple = {"B1", bobSerial, Hux::ToUtf8(kRoom)};
    p.content.pairText1 = bind.serial;
    p.content.pairText2 = cipher(c.wrapper, Hux::FromUtf8(p.content.text1), c.owner, c.older);
    deliveries[c.name] = p;
  }
  ASSERT_TRUE(net.directory.RemoveDevice("alice@kelu.example", "AD"));
  bob.LearnDevices({kAlice});
  // An older-form key is timed by bob's clock, which is past every key's: current, it would be the newest.
  auto check = [&](const CStringW& keyId, bool taken, bool older, size_t stored) {
    EXPECT_EQ(bob.ctx->FindKey(kRoom, keyId, nullptr) != 0, taken);
    if (older) {
      EXPECT_NE(bob.ctx->FindSession(kRoom)->currentKey.key_id, keyId);
    }
    EXPECT_EQ(bob.store.sessionKeys.size(), stored + (taken && !older ? 1 : 0));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.Advance(Hux::TimeDelta::FromMinutes(1));
    const CStringW serverKey = u"server_" + Hux::FromUtf8(c.name);
    size_t stored = bob.store.sessionKeys.size();
    EXPECT_EQ(bob.ctx->QueryKeyCipher(kRoom, serverKey), kE2EKeyPending);
    net.Pump();
    {
      SCOPED_TRACE("the server's answer");
      check(serverKey, c.taken, c.older, stored);
    }
    net.stanzas.clear();
    clock.Advance(Hux::TimeDelta::FromMinutes(1));
    stored = bob.store.sessionKeys.size();
    // bob asks the room (the server has no cipher of it); the answer comes from the wrapper.
    const qvx_xmpp::E2EActionParam& delivery = deliveries[c.name];
    const CStringW askedKey = Hux::FromUtf8(delivery.content.text1);
    EXPECT_EQ(bob.ctx->QueryKeyCipher(kRoom, askedKey), kE2EKeyPending);
    std::erase(net.peers, &alice);
    net.Pump();
    net.peers.push_back(&alice);
    bob.ctx->HandleControlMessage(c.wrapper.jid, delivery, kRoom, 0);
    net.Pump();
    {
      SCOPED_TRACE("a kind-22 answer");
      check(askedKey, c.taken, c.older, stored);
    }
    net.stanzas.clear();
  }
  // Asked by alice, bob passes on the signed key under his signature, but not the one whose time nobody signed.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "the older form" : "signed");
    const CStringW keyId = older ? u"server_a member's key in the older form" : u"server_a member's own key";
    const size_t sent = bob.sent.size();
    EXPECT_EQ(alice.ctx->QueryKeyCipher(kRoom, keyId), kE2EKeyPending);
    net.Pump();
    const bool passed = std::any_of(bob.sent.begin() + static_cast<std::ptrdiff_t>(sent), bob.sent.end(),
                                    [](const qvx_xmpp::E2EActionParam& p) {
                                      return p.content.contentKind == qvx_xmpp::E2EContentInfo::kKind22;
                                    });
    EXPECT_EQ(passed, !older);
    EXPECT_EQ(alice.ctx->FindKey(kRoom, keyId, nullptr) != 0, !older);
  }
}

// The current key expires by the refresh period: the messenger's value when above 60 minutes, else a day.
TEST_F(E2EServerAttacksTest, TheSendingKeyIsRenewedOnceTheRefreshPeriodHasPassed) {
  ASSERT_TRUE(alice.Enroll() && bob.Enroll());
  alice.LearnDevices({kBob});
  const struct {
    int configured;
    int period;
  } cases[] = {{0, 1440}, {60, 1440}, {61, 61}, {90, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    alice.refreshPeriod = c.configured;
    clock.Advance(Hux::TimeDelta::FromDays(3));
    ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
    net.Pump();
    const CStringW first = alice.ctx->FindSession(kBob)->currentKey.key_id;
    clock.Advance(Hux::TimeDelta::FromMinutes(c.period - 1));
    ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
    EXPECT_EQ(alice.ctx->FindSession(kBob)->currentKey.key_id, first);
    EXPECT_EQ(alice.ctx->FindSession(kBob)->ownSendingKey.key_id, first);
    clock.Advance(Hux::TimeDelta::FromMinutes(1));
    ASSERT_EQ(alice.ctx->PrepareSessionForSend(kBob, {kBob}), kE2EOk);
    net.Pump();
    EXPECT_NE(alice.ctx->FindSession(kBob)->currentKey.key_id, first);
    EXPECT_EQ(alice.ctx->FindSession(kBob)->ownSendingKey.key_id, alice.ctx->FindSession(kBob)->currentKey.key_id);
  }
}

}  // namespace server_attacks
}  // namespace e2e_test
