// The OpenSSL crypto service: round trips, tampering, wrong keys and the certificate checks, with device
// certificates of an authority made for the test.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "crypto/openssl_crypto_service.h"
#include "hux/string_convert.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/scoped_data_dir.h"
#include "platform/testing/test_ca.h"

namespace {

using Hux::CStringA;
using hux_test::TestCA;
using hux_test::TestCertOptions;
using hux_test::TestDeviceCert;
using P = E2EKeyWrapParams;

CStringA A(const std::string& s) { return CStringA(s); }

// Changes one bit and keeps the length. The index wraps around the size, so it is never out of
// range, but the string must not be empty: a remainder by zero is undefined.
std::string Flip(std::string s, size_t at) {
  s[at % s.size()] ^= 0x01;
  return s;
}

// One device: a crypto service holding the device's key pair and trusting the authority.
struct Device {
  TestDeviceCert cert;
  std::string jid;
  OpenSslCryptoService crypto;

  Device(const TestCA& ca, const std::string& jid, const TestCertOptions& options = {}) : jid(jid) {
    cert = ca.Issue(jid, options);
    // The authority is set before the key pair, because loading checks the certificate's chain and
    // answers 0 with no authority set.
    EXPECT_EQ(crypto.SetTrustedCAs(1, {A(ca.cert_pem())}), 1);
    int renewal = -1;
    EXPECT_EQ(crypto.LoadMyKeyPair(A(cert.certPem), A(cert.keyPem), A(cert.password), renewal), 1);
  }
};

class CryptoServiceTest : public ::testing::Test {
 protected:
  // Declared first, so the fake clock is in place before the authority and the service are built
  // and is removed after them.
  hux_test::ScopedFakeClock clock_;
  TestCA ca_;
  OpenSslCryptoService crypto_;
};

TEST_F(CryptoServiceTest, EncodingDigestAndKeys) {
  for (const std::string& raw : {std::string(), std::string("\0\xff\x10", 3), std::string(1000, 'x')}) {
    CStringA text, back;
    ASSERT_EQ(crypto_.Encode(A(raw), text), 1);
    ASSERT_EQ(crypto_.Decode(text, back), 1);
    EXPECT_EQ(back.str(), raw);
  }
  // Holds a marker: a refused decode must leave its output untouched.
  CStringA out = "kept";
  for (const char* bad : {"abc", "ab=c", "a*==", "YQ=\n"}) EXPECT_EQ(crypto_.Decode(bad, out), 0) << bad;
  EXPECT_EQ(out, "kept");

  CStringA d1, d2;
  ASSERT_EQ(crypto_.Digest("jid@example", d1), 1);
  crypto_.Digest("jid@example.", d2);
  EXPECT_GE(d1.GetLength(), 32);
  EXPECT_NE(d1, d2);
  CStringA k1, k2;
  ASSERT_EQ(crypto_.GenerateKey(k1), 1);
  crypto_.GenerateKey(k2);
  EXPECT_EQ(k1.GetLength(), 32);
  EXPECT_NE(k1, k2);
}

TEST_F(CryptoServiceTest, KeyedStringsRoundTripAndRefuseTamperingOrAnotherKey) {
  CStringA key, other, cipher, iv, plain;
  crypto_.GenerateKey(key);
  crypto_.GenerateKey(other);
  for (const std::string& text : {std::string(), std::string("secret"), std::string(4097, 'z')}) {
    ASSERT_EQ(crypto_.EncryptNewIV(A(text), key, cipher, iv, 1), 1);
    ASSERT_EQ(crypto_.Decrypt(cipher, key, iv, plain, 1), 1);
    EXPECT_EQ(plain.str(), text);
  }
  CStringA iv2, cipher2;
  crypto_.EncryptNewIV("secret", key, cipher2, iv2, 1);
  EXPECT_NE(iv, iv2);  // a fresh IV each time

  // A fixed IV (local protection) still round-trips and is deterministic.
  CStringA fixed(std::string(16, '\x07')), c1, c2;
  ASSERT_EQ(crypto_.Encrypt("value", key, fixed, c1, 0), 1);
  crypto_.Encrypt("value", key, fixed, c2, 0);
  EXPECT_EQ(c1, c2);

  // Stays in place through the refusals below, so the last check proves that none of them wrote a
  // result.
  plain = "kept";
  const std::string good = cipher2.str();
  EXPECT_EQ(crypto_.Decrypt(A(Flip(good, 0)), key, iv2, plain, 1), 0);                // cipher
  EXPECT_EQ(crypto_.Decrypt(A(Flip(good, good.size() - 1)), key, iv2, plain, 1), 0);  // tag
  EXPECT_EQ(crypto_.Decrypt(A(good.substr(0, good.size() - 1)), key, iv2, plain, 1), 0);
  EXPECT_EQ(crypto_.Decrypt(cipher2, key, A(Flip(iv2.str(), 3)), plain, 1), 0);
  EXPECT_EQ(crypto_.Decrypt(cipher2, other, iv2, plain, 1), 0);
  // The key is 9 bytes and the IV in the next call 8, where the accepted ones above have 32 and
  // 16; both are refused rather than padded.
  EXPECT_EQ(crypto_.Encrypt("x", A("short key"), fixed, c1, 0), 0);
  EXPECT_EQ(crypto_.Encrypt("x", key, A("short iv"), c1, 0), 0);
  EXPECT_EQ(plain, "kept");
}

TEST_F(CryptoServiceTest, MessagesRoundTripAndFailWhenAnyPartOrTheContextChanges) {
  E2EKeyParams block;
  crypto_.GenerateKey(block.key);
  block.keyId = "kc_1";
  block.sessionId = "room@conference.example";
  block.authorJid = "alice@example";
  // Slots of the buffer in these calls: 0 holds the plain text, 1 the IV, 2 the cipher text and 3
  // the tag.
  E2ECryptoBuffer sent;
  sent.s[0] = A(std::string(1024, 'm'));
  ASSERT_EQ(crypto_.EncryptMessage(block, sent), 1);
  EXPECT_NE(sent.s[2].str(), sent.s[0].str());

  E2ECryptoBuffer got = sent;
  got.s[0] = "";
  ASSERT_EQ(crypto_.DecryptMessage(block, got), 1);
  EXPECT_EQ(got.s[0], sent.s[0]);

  struct Case {
    const char* name;
    // Each change touches one thing. Slots 1 to 3 are the sent bytes; the key id, session and
    // author are not encrypted here but are bound to the message, so a message relabelled with
    // another one no longer opens.
    std::function<void(E2EKeyParams&, E2ECryptoBuffer&)> change;
  } cases[] = {
      {"iv", [](E2EKeyParams&, E2ECryptoBuffer& b) { b.s[1] = A(Flip(b.s[1].str(), 0)); }},
      {"cipher", [](E2EKeyParams&, E2ECryptoBuffer& b) { b.s[2] = A(Flip(b.s[2].str(), 500)); }},
      {"tag", [](E2EKeyParams&, E2ECryptoBuffer& b) { b.s[3] = A(Flip(b.s[3].str(), 15)); }},
      {"short tag", [](E2EKeyParams&, E2ECryptoBuffer& b) { b.s[3] = A(b.s[3].str().substr(1)); }},
      {"key id", [](E2EKeyParams& k, E2ECryptoBuffer&) { k.keyId = "kc_2"; }},
      {"session", [](E2EKeyParams& k, E2ECryptoBuffer&) { k.sessionId = "other@conference.example"; }},
      {"author", [](E2EKeyParams& k, E2ECryptoBuffer&) { k.authorJid = "mallory@example"; }},
      {"wrong key", [this](E2EKeyParams& k, E2ECryptoBuffer&) { crypto_.GenerateKey(k.key); }},
  };
  for (auto& c : cases) {
    E2EKeyParams k = block;
    E2ECryptoBuffer b = sent;
    b.s[0] = "kept";
    c.change(k, b);
    EXPECT_EQ(crypto_.DecryptMessage(k, b), 0) << c.name;
    EXPECT_EQ(b.s[0], "kept") << c.name;
  }
}

// Alice's device wraps a session key for Bob's device; Bob unwraps it.
class DeviceWrapTest : public CryptoServiceTest {
 protected:
  Device alice_{ca_, "alice@example"};
  Device bob_{ca_, "bob@example"};

  // Fills the block both sides have to agree on: the kWrap entries describe the sender, the
  // kUnwrap entries the recipient, and the key id and session say what the key is for. The old-key
  // entries stay unset, so the recipient's loaded key pair is used.
  E2EKeyWrapParams Block(const Device& from, const Device& to) {
    E2EKeyWrapParams b;
    b.s[P::kWrapSerial] = A(from.cert.serial);
    b.s[P::kWrapJid] = A(from.jid);
    b.s[P::kWrapCert] = A(from.cert.certPem);
    b.s[P::kUnwrapSerial] = A(to.cert.serial);
    b.s[P::kUnwrapCert] = A(to.cert.certPem);
    b.s[P::kUnwrapJid] = A(to.jid);
    b.s[P::kKeyId] = "kc_A";
    b.s[P::kSessionId] = "bob@example";
    return b;
  }
};

TEST_F(DeviceWrapTest, WrapUnwrapRoundTripAndTampering) {
  CStringA key;
  crypto_.GenerateKey(key);
  const E2EKeyWrapParams block = Block(alice_, bob_);
  E2ECryptoBuffer wrap;
  // For wrapping, slot 1 takes the session key in; slot 2 comes back with the wrapped key and slot
  // 3 with the signature.
  wrap.s[1] = key;
  ASSERT_EQ(alice_.crypto.WrapKeyForDevice(block, wrap), 1);
  EXPECT_FALSE(wrap.s[0].IsEmpty());  // the accepted device certificate comes back
  EXPECT_EQ(wrap.s[2].str().find(key.str()), std::string::npos);

  // Only the wrapped key and the signature are carried over, as a recipient would have them; slot
  // 1 is not set and must be filled by the unwrap.
  E2ECryptoBuffer unwrap;
  unwrap.s[2] = wrap.s[2];
  unwrap.s[3] = wrap.s[3];
  ASSERT_EQ(bob_.crypto.UnwrapKeyCipher(block, unwrap), 1);
  EXPECT_EQ(unwrap.s[1], key);
  EXPECT_FALSE(unwrap.s[0].IsEmpty());

  // Has a good certificate from the same authority, so refusals that involve her are not chain
  // failures.
  Device carol(ca_, "carol@example");
  struct Case {
    const char* name;
    std::function<void(E2EKeyWrapParams&, E2ECryptoBuffer&)> change;
    OpenSslCryptoService* by;
  } cases[] = {
      {"wrapped key", [](E2EKeyWrapParams&, E2ECryptoBuffer& b) { b.s[2] = A(Flip(b.s[2].str(), 80)); }, &bob_.crypto},
      {"ephemeral point", [](E2EKeyWrapParams&, E2ECryptoBuffer& b) { b.s[2] = A(Flip(b.s[2].str(), 5)); },
       &bob_.crypto},
      {"signature", [](E2EKeyWrapParams&, E2ECryptoBuffer& b) { b.s[3] = A(Flip(b.s[3].str(), 20)); }, &bob_.crypto},
      {"key id", [](E2EKeyWrapParams& k, E2ECryptoBuffer&) { k.s[P::kKeyId] = "kc_B"; }, &bob_.crypto},
      {"session", [](E2EKeyWrapParams& k, E2ECryptoBuffer&) { k.s[P::kSessionId] = "x@example"; }, &bob_.crypto},
      {"claimed sender",
       [&](E2EKeyWrapParams& k, E2ECryptoBuffer&) {
         // Name and certificate are swapped together so that they match each other; the refusal
         // must then come from the message itself, which Alice made.
         k.s[P::kWrapJid] = A(carol.jid);
         k.s[P::kWrapCert] = A(carol.cert.certPem);
       },
       &bob_.crypto},
      {"wrong recipient key", [](E2EKeyWrapParams&, E2ECryptoBuffer&) {}, &carol.crypto},
  };
  for (auto& c : cases) {
    E2EKeyWrapParams k = block;
    E2ECryptoBuffer b = unwrap;
    b.s[0] = "";
    // The copy still holds the key opened above, so the slot is overwritten with a marker that a
    // refused unwrap must not touch.
    b.s[1] = "kept";
    c.change(k, b);
    EXPECT_EQ(c.by->UnwrapKeyCipher(k, b), 0) << c.name;
    EXPECT_EQ(b.s[1], "kept") << c.name;
  }
}

TEST_F(DeviceWrapTest, CertificatesAreUsedOnlyWhenTheirChainNameUseAndTimeCheckOut) {
  TestCA otherCa("Other CA");
  TestCertOptions expired, future, noAgreement, authority;
  // Began three days ago and lasts one, so it ended two days ago.
  expired.notBeforeOffsetSeconds = -3 * 86400;
  expired.lifetimeSeconds = 86400;
  future.notBeforeOffsetSeconds = 86400;
  noAgreement.keyAgreement = false;
  authority.authority = true;
  struct Case {
    const char* name;
    std::string certPem;
    const char* jid;
    // The result expected from both wrapping calls. The root is tried as well, because trust in a
    // root must not make it usable as a device certificate.
    int ok;
  } cases[] = {
      {"good", ca_.Issue("bob@example").certPem, "bob@example", 1},
      {"jid case", ca_.Issue("Bob@Example").certPem, "bob@example", 1},
      {"other subject", ca_.Issue("mallory@example").certPem, "bob@example", 0},
      {"expired", ca_.Issue("bob@example", expired).certPem, "bob@example", 0},
      {"not yet valid", ca_.Issue("bob@example", future).certPem, "bob@example", 0},
      {"other authority", otherCa.Issue("bob@example").certPem, "bob@example", 0},
      {"no key agreement", ca_.Issue("bob@example", noAgreement).certPem, "bob@example", 0},
      {"an authority", ca_.Issue("bob@example", authority).certPem, "bob@example", 0},
      {"the trusted root", ca_.cert_pem(), "kChat Test CA", 0},
      {"garbage", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "bob@example", 0},
  };
  CStringA key;
  crypto_.GenerateKey(key);
  for (const Case& c : cases) {
    E2EKeyWrapParams block = Block(alice_, bob_);
    block.s[P::kUnwrapJid] = c.jid;
    E2ECryptoBuffer buffer;
    // The candidate goes into slot 0, while the block keeps Bob's good certificate in kUnwrapCert.
    // The refusals show that the candidate is judged and that the block's certificate does not
    // stand in for it.
    buffer.s[0] = A(c.certPem);
    buffer.s[1] = key;
    EXPECT_EQ(alice_.crypto.WrapKeyForDevice(block, buffer), c.ok) << c.name;
    CStringA first, second, third;
    EXPECT_EQ(alice_.crypto.WrapKeyForPeer(A(c.certPem), c.jid, key, "b", first, second, third), c.ok) << c.name;
  }
  // A certificate good now is refused once the platform clock passed its end.
  const std::string good = ca_.Issue("bob@example").certPem;
  CStringA first, second, third;
  // Succeeds first, so that the refusal after the clock moves can only be due to the date.
  ASSERT_EQ(alice_.crypto.WrapKeyForPeer(A(good), "bob@example", key, "b", first, second, third), 1);
  clock_.Advance(Hux::TimeDelta::FromDays(366));
  EXPECT_EQ(alice_.crypto.WrapKeyForPeer(A(good), "bob@example", key, "b", first, second, third), 0);
}

TEST_F(DeviceWrapTest, KeyShareAndPushRoundTrip) {
  CStringA key, first, second, third;
  crypto_.GenerateKey(key);
  // Joins what the share is for into one text. Both sides pass it in full, and a single changed
  // character, such as the last digit of the time, makes the share fail to open.
  const CStringA binding("kc_1|session|bob@example|B1|1700000000");
  // Alice answers Bob's key request.
  ASSERT_EQ(alice_.crypto.WrapKeyForPeer(A(bob_.cert.certPem), "bob@example", key, binding, first, second, third), 1);
  CStringA got, accepted;
  ASSERT_EQ(bob_.crypto.UnwrapKeyShare(A(alice_.cert.certPem), "alice@example", first, second, binding, got, accepted),
            1);
  EXPECT_EQ(got, key);
  EXPECT_FALSE(accepted.IsEmpty());
  // The unsigned open takes the same binding.
  CStringA pushed;
  ASSERT_EQ(bob_.crypto.UnwrapKeyFromPeer(first, A(alice_.cert.certPem), binding, pushed), 1);
  EXPECT_EQ(pushed, key);

  Device carol(ca_, "carol@example");
  // Shared by the refusals that follow; none may overwrite it before the check at the end of the
  // group.
  got = "kept";
  EXPECT_EQ(bob_.crypto.UnwrapKeyShare(A(alice_.cert.certPem), "alice@example", A(Flip(first.str(), 90)), second,
                                       binding, got, accepted),
            0);
  EXPECT_EQ(bob_.crypto.UnwrapKeyShare(A(alice_.cert.certPem), "alice@example", first, A(Flip(second.str(), 10)),
                                       binding, got, accepted),
            0);
  // A share re-labelled for another key, session, recipient or time is refused.
  EXPECT_EQ(bob_.crypto.UnwrapKeyShare(A(alice_.cert.certPem), "alice@example", first, second,
                                       "kc_1|session|bob@example|B1|1700000001", got, accepted),
            0);
  EXPECT_EQ(bob_.crypto.UnwrapKeyFromPeer(first, A(alice_.cert.certPem), "kc_2|session|bob@example|B1|1700000000", got),
            0);
  // Carol's certificate did not make the share, nor may it claim Alice's name.
  EXPECT_EQ(bob_.crypto.UnwrapKeyShare(A(carol.cert.certPem), "carol@example", first, second, binding, got, accepted),
            0);
  EXPECT_EQ(bob_.crypto.UnwrapKeyShare(A(carol.cert.certPem), "alice@example", first, second, binding, got, accepted),
            0);
  // Even the unsigned open depends on the sender's certificate, so Carol's in place of Alice's
  // fails.
  EXPECT_EQ(bob_.crypto.UnwrapKeyFromPeer(first, A(carol.cert.certPem), binding, got), 0);
  EXPECT_EQ(carol.crypto.UnwrapKeyShare(A(alice_.cert.certPem), "alice@example", first, second, binding, got, accepted),
            0);
  EXPECT_EQ(got, "kept");

  // Reset drops the key pair and the authorities.
  bob_.crypto.Reset();
  // The same arguments opened the key earlier in this test, so only the reset can explain the
  // refusal.
  EXPECT_EQ(bob_.crypto.UnwrapKeyFromPeer(first, A(alice_.cert.certPem), binding, got), 0);
}

TEST_F(DeviceWrapTest, ACipherForAnOlderOwnCertificateOpensWithThatCertificatesKey) {
  // Bob renewed: his service holds the new pair; the old pair comes in the block.
  const TestDeviceCert old = bob_.cert;
  // Issued again for the same name, with a key pair of its own.
  Device renewed(ca_, "bob@example");
  CStringA key;
  crypto_.GenerateKey(key);
  // Built for Bob's old certificate, so the wrapped key cannot be opened with the renewed pair
  // alone.
  E2EKeyWrapParams block = Block(alice_, bob_);
  E2ECryptoBuffer wrap;
  wrap.s[1] = key;
  ASSERT_EQ(alice_.crypto.WrapKeyForDevice(block, wrap), 1);

  E2ECryptoBuffer unwrap;
  unwrap.s[2] = wrap.s[2];
  unwrap.s[3] = wrap.s[3];
  EXPECT_EQ(renewed.crypto.UnwrapKeyCipher(block, unwrap), 0);
  // The old private key is protected by its own password, so both must be in the block: the wrong
  // password fails before the right one opens the key.
  block.s[P::kOldPrivateKey] = A(old.keyPem);
  block.s[P::kOldKeyPassword] = "wrong";
  EXPECT_EQ(renewed.crypto.UnwrapKeyCipher(block, unwrap), 0);
  block.s[P::kOldKeyPassword] = A(old.password);
  ASSERT_EQ(renewed.crypto.UnwrapKeyCipher(block, unwrap), 1);
  EXPECT_EQ(unwrap.s[1], key);
}

TEST_F(CryptoServiceTest, OwnKeyPairLoadsOnlyWhenItMatchesAndChainsAndAsksRenewalNearItsEnd) {
  // Two certificates for one name with different keys, so pairing this one with the other's key
  // fails on the key match alone.
  const TestDeviceCert mine = ca_.Issue("me@example");
  const TestDeviceCert other = ca_.Issue("me@example");
  TestCA otherCa("Other CA");
  TestCertOptions ending;
  // Ends in five days: still valid, but near enough for the loader to ask for renewal.
  ending.lifetimeSeconds = 5 * 86400;
  const TestDeviceCert soon = ca_.Issue("me@example", ending);
  // Neither 0 nor 1, so the check after the refusals shows that a failed load leaves it alone.
  int renewal = -1;
  EXPECT_EQ(crypto_.LoadMyKeyPair(A(mine.certPem), A(mine.keyPem), A(mine.password), renewal), 0);  // no authority
  ASSERT_EQ(crypto_.SetTrustedCAs(1, {A(ca_.cert_pem())}), 1);
  EXPECT_EQ(crypto_.LoadMyKeyPair(A(mine.certPem), A(other.keyPem), A(other.password), renewal), 0);
  EXPECT_EQ(crypto_.LoadMyKeyPair(A(mine.certPem), A(mine.keyPem), "wrong", renewal), 0);
  const TestDeviceCert foreign = otherCa.Issue("me@example");
  EXPECT_EQ(crypto_.LoadMyKeyPair(A(foreign.certPem), A(foreign.keyPem), A(foreign.password), renewal), 0);
  EXPECT_EQ(renewal, -1);
  ASSERT_EQ(crypto_.LoadMyKeyPair(A(mine.certPem), A(mine.keyPem), A(mine.password), renewal), 1);
  EXPECT_EQ(renewal, 0);
  ASSERT_EQ(crypto_.LoadMyKeyPair(A(soon.certPem), A(soon.keyPem), A(soon.password), renewal), 1);
  EXPECT_EQ(renewal, 1);
  // Past its end it still loads, asking for renewal.
  clock_.Advance(Hux::TimeDelta::FromDays(6));
  // Six days have passed and the certificate lasted five. Loading accepts it, unlike wrapping to a
  // peer, which refuses an expired certificate.
  ASSERT_EQ(crypto_.LoadMyKeyPair(A(soon.certPem), A(soon.keyPem), A(soon.password), renewal), 1);
  EXPECT_EQ(renewal, 1);

  // The count has to agree with the list: one with an empty list and, further down, two with a
  // single entry are both refused.
  EXPECT_EQ(crypto_.SetTrustedCAs(1, {}), 0);
  EXPECT_EQ(crypto_.SetTrustedCAs(1, {A(mine.certPem)}), 0);  // not an authority
  EXPECT_EQ(crypto_.SetTrustedCAs(1, {"not pem"}), 0);
  EXPECT_EQ(crypto_.SetTrustedCAs(2, {A(ca_.cert_pem())}), 0);
}

TEST_F(CryptoServiceTest, FilesRoundTripInChunksAndFailWholeWhenTampered) {
  hux_test::ScopedDataDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.File(name), std::ios::binary) << bytes;
  };
  auto read = [&](const std::string& name) {
    std::ifstream in(dir.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto exists = [&](const std::string& name) { return std::ifstream(dir.File(name)).good(); };
  // The key is left out when sealing, where the service makes the key text; opening passes that
  // text back in.
  auto job = [&](const std::string& from, const std::string& to, const CStringA& key = {}) {
    E2ECryptFile f;
    f.inputPath = Hux::CStringW(Hux::Utf8ToUtf16(dir.File(from)));
    f.outputPath = Hux::CStringW(Hux::Utf8ToUtf16(dir.File(to)));
    f.fileKey = key;
    return f;
  };
  E2EKeyParams block;
  ASSERT_EQ(crypto_.GenerateKey(block.key), 1);
  block.keyId = "kc_1";
  block.sessionId = "bob@x";
  block.authorJid = "alice@x";
  constexpr size_t kChunk = OpenSslCryptoService::kFileChunk;
  // Sizes around the chunk edges: nothing, one byte, a full chunk, one byte over, and three chunks
  // plus seven bytes, which makes four.
  for (size_t size : {size_t{0}, size_t{1}, kChunk, kChunk + 1, 3 * kChunk + 7}) {
    std::string plain(size, '\0');
    // Starts 3, 10, 17 and repeats only every 256 bytes, so shifted or lost bytes show up in the
    // comparison.
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 7 + 3);
    write("plain", plain);
    CStringA fileKey;
    // The last argument picks the direction: 1 seals and writes the key text, 0 opens with the
    // text in the job.
    ASSERT_EQ(crypto_.CryptFile(block, job("plain", "sealed"), fileKey, 1), 1) << size;
    // Nonce, the file key sealed under the session key, tag: never the bare 32-byte key.
    EXPECT_EQ(fileKey.GetLength(), 12 + 32 + 16);
    CStringA unused;
    ASSERT_EQ(crypto_.CryptFile(block, job("sealed", "opened", fileKey), unused, 0), 1) << size;
    EXPECT_EQ(read("opened"), plain) << size;
  }
  // The last one (four chunks): tampering anywhere, cutting the last chunk, a wrong key text, or a key
  // text opened under another session key or for another key id, session or author fails and leaves no
  // output behind.
  CStringA fileKey;
  // "plain" still holds the last size of the loop. It is sealed again because that loop's key text
  // is gone.
  ASSERT_EQ(crypto_.CryptFile(block, job("plain", "sealed"), fileKey, 1), 1);
  const std::string good = read("sealed");
  E2EKeyParams otherSessionKey = block, otherKeyId = block, otherSession = block, otherAuthor = block;
  ASSERT_EQ(crypto_.GenerateKey(otherSessionKey.key), 1);
  otherKeyId.keyId = "kc_2";
  otherSession.sessionId = "carol@x";
  otherAuthor.authorJid = "mallory@x";
  CStringA bareKey;
  // Has 32 bytes where the sealed key text has 60, so it must not be taken as the file key.
  ASSERT_EQ(crypto_.GenerateKey(bareKey), 1);
  // The cut row keeps the 16 bytes before the first chunk, that chunk and its 16-byte tag. What is
  // left ends on a chunk border with its tag unchanged, so the service has to notice by itself
  // that the later chunks are missing.
  struct Case {
    const char* name;
    std::string bytes;
    CStringA key;
    const E2EKeyParams* block;
  } cases[] = {
      {"header", Flip(good, 6), fileKey, &block},
      {"first chunk", Flip(good, 100), fileKey, &block},
      {"last tag", Flip(good, good.size() - 1), fileKey, &block},
      {"cut after a chunk", good.substr(0, 16 + kChunk + 16), fileKey, &block},
      {"empty", "", fileKey, &block},
      {"a bare key", good, bareKey, &block},
      {"key text changed", good, CStringA(Flip(fileKey.str(), 20)), &block},
      {"another session key", good, fileKey, &otherSessionKey},
      {"another key id", good, fileKey, &otherKeyId},
      {"another session", good, fileKey, &otherSession},
      {"another author", good, fileKey, &otherAuthor},
  };
  for (const Case& c : cases) {
    write("bad", c.bytes);
    CStringA unused;
    EXPECT_EQ(crypto_.CryptFile(*c.block, job("bad", "out", c.key), unused, 0), 0) << c.name;
    EXPECT_FALSE(exists("out")) << c.name;
  }
  CStringA unused;
  // Three jobs refused for their setup: a missing input, an output path that is also the input,
  // and a key text of the wrong length.
  EXPECT_EQ(crypto_.CryptFile(block, job("missing", "out2"), unused, 1), 0);
  EXPECT_EQ(crypto_.CryptFile(block, job("plain", "plain"), unused, 1), 0);
  EXPECT_EQ(crypto_.CryptFile(block, job("sealed", "x", "short"), unused, 0), 0);
  // Without a session key nothing is sealed.
  EXPECT_EQ(crypto_.CryptFile(E2EKeyParams(), job("plain", "sealed2"), unused, 1), 0);
  EXPECT_FALSE(exists("sealed2"));
}

}  // namespace
