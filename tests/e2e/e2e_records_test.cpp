// End-to-end records: control-record completeness, replies, the own-certificate record, key validity and
// the key-cipher text.

#include "e2e/e2e_records.h"

#include <gtest/gtest.h>

#include <functional>

#include "e2e/e2e_requests.h"
#include "platform/testing/fake_clock.h"

namespace {

using namespace ns_kelu_messager;
using Hux::CStringA;
using Hux::CStringW;
using R = E2EControlRecord;

// The fields are jid, resource and device id, in that order.
const E2EIdentity kMe{u"me@example", u"pc", u"guid-me"};
const E2EIdentity kPeer{u"peer@example", u"pc", u"guid-peer"};

// The number that starts a case name is the record's subKind. Each setter fills in its kind and
// returns whether the record is now complete, so one table covers the required fields of all
// kinds: for example, an encrypted body needs no receiver, while a key acknowledgement needs a
// receiver but neither session nor key id.
TEST(E2EControlRecordTest, CompletenessTable) {
  hux_test::ScopedFakeClock clock;
  const Hux::Time t = Hux::Time::Now();
  struct Case {
    const char* name;
    E2EIdentity receiver;
    const char16_t* session;
    const char16_t* keyId;
    std::function<bool(R&)> set;
    bool complete;
  } cases[] = {
      {"1 new key", kPeer, u"s", u"k", [](R& r) { return r.SetNewKey(); }, true},
      {"1 without key id", kPeer, u"s", u"", [](R& r) { return r.SetNewKey(); }, false},
      {"1 with a code", kPeer, u"s", u"k",
       [](R& r) {
         // Set before SetNewKey to show that the setter does not clear it: an announcement
         // carrying a code is incomplete.
         r.action.value = 3;
         return r.SetNewKey();
       },
       false},
      {"2 request", {}, u"s", u"k", [](R& r) { return r.SetKeyRequest("dev", "cert"); }, true},
      {"2 without cert", kPeer, u"s", u"k", [](R& r) { return r.SetKeyRequest("dev", ""); }, false},
      {"3 response", kPeer, u"s", u"", [&](R& r) { return r.SetKeyResponse(t, "a", "b", "c", "d", u"k"); }, true},
      {"3 without key time", kPeer, u"s", u"k",
       [](R& r) { return r.SetKeyResponse(Hux::Time(), "a", "b", "c", "d", u""); }, false},
      {"3 without s2", kPeer, u"s", u"k", [&](R& r) { return r.SetKeyResponse(t, "a", "b", "", "d", u""); }, false},
      {"3 failure", kPeer, u"s", u"k", [](R& r) { return r.SetKeyResponseFailure(3); }, true},
      {"3 failure without receiver device",
       {u"peer@example", u"pc", u""},
       u"s",
       u"k",
       [](R& r) { return r.SetKeyResponseFailure(3); },
       false},
      {"4 error", kPeer, u"s", u"k", [](R& r) { return r.SetErrorReply(33); }, true},
      {"4 error with code 0", kPeer, u"s", u"k", [](R& r) { return r.SetErrorReply(0); }, false},
      {"5 body", {}, u"s", u"k", [](R& r) { return r.SetEncryptedBody("c", "iv", "owner"); }, true},
      {"5 without iv", {}, u"s", u"k", [](R& r) { return r.SetEncryptedBody("c", "", "owner"); }, false},
      {"5 without owner", {}, u"s", u"k", [](R& r) { return r.SetEncryptedBody("c", "iv", ""); }, false},
      {"6 notice", kPeer, u"s", u"k", [](R& r) { return r.SetUndecryptable(u"msg-1"); }, true},
      {"6 without message id", kPeer, u"s", u"k", [](R& r) { return r.SetUndecryptable(u""); }, false},
      {"7 ack without session or key", kPeer, u"", u"", [](R& r) { return r.SetKeyAck(); }, true},
      {"7 without receiver", {}, u"", u"", [](R& r) { return r.SetKeyAck(); }, false},
      {"8 push", kPeer, u"s", u"k", [&](R& r) { return r.SetKeyPush(t, "sig", "w"); }, true},
      {"8 push without s3", kPeer, u"s", u"k", [&](R& r) { return r.SetKeyPush(t, "sig", ""); }, false},
      {"8 push without the sender's signature", kPeer, u"s", u"k", [&](R& r) { return r.SetKeyPush(t, "", "w"); },
       false},
      {"9 invitation", {}, u"s", u"k", [](R& r) { return r.SetInvitation("cert"); }, true},
      {"9 without cert", {}, u"s", u"k", [](R& r) { return r.SetInvitation(""); }, false},
      {"10 unknown", kPeer, u"s", u"k",
       [](R& r) {
         // A subKind without a setter has no list of required fields, and has to count as
         // incomplete rather than pass by default.
         r.action.subKind = 10;
         return r.IsComplete();
       },
       false},
      {"0 none", kPeer, u"s", u"k", [](R& r) { return r.IsComplete(); }, false},
  };
  for (const Case& c : cases) {
    // A fresh record per case, so fields set by one setter cannot complete the next.
    R record(kMe, c.receiver, c.session, c.keyId);
    EXPECT_EQ(c.set(record), c.complete) << c.name;
    // Without the sender triple nothing is complete.
    R anonymous(E2EIdentity{u"me@example", u"", u"guid-me"}, c.receiver, c.session, c.keyId);
    // Runs the same setter with the sender's resource left empty. Cases that were complete above
    // must now fail, which shows that the sender check applies to all kinds.
    EXPECT_FALSE(c.set(anonymous)) << c.name;
  }
  // The invitation's value, and a received copy counts as an action only with kind 0.
  R invite(kMe, kPeer, u"s", u"k");
  invite.SetInvitation("cert");
  EXPECT_EQ(invite.action.value2, kE2EInvitationValue);
  qvx_xmpp::E2EActionParam payload;
  invite.CopyTo(payload);
  EXPECT_TRUE(R::FromPayload(payload).IsAcceptedAction());
  // The action fields stay filled in; changing the kind alone is enough for the record to be
  // turned down.
  payload.kind = qvx_xmpp::E2EActionParam::kContent;
  EXPECT_FALSE(R::FromPayload(payload).IsAcceptedAction());
}

// A one-to-one session travels under the sender's jid, which is what the receiver calls the chat.
// A reply goes the other way, so its session has to change from the peer's jid to ours; copying it
// unchanged would make the peer look for a chat with itself.
TEST(E2EControlRecordTest, ReplyAddressesTheSenderAndNamesAOneToOneSessionAfterUs) {
  R received(kPeer, kMe, u"peer@example", u"k1");  // the peer names our chat after itself
  received.SetKeyRequest("dev", "cert");
  R reply = R::Reply(kMe, received);
  EXPECT_EQ(reply.H(R::kSenderJid), u"me@example");
  EXPECT_EQ(reply.H(R::kSenderDevice), u"guid-me");
  EXPECT_EQ(reply.H(R::kReceiverJid), u"peer@example");
  EXPECT_EQ(reply.H(R::kReceiverDevice), u"guid-peer");
  EXPECT_EQ(reply.H(R::kSessionId), u"me@example");
  EXPECT_EQ(reply.H(R::kKeyId), u"k1");

  // The session here differs from the sender's jid, which marks it as a group, and its name is the
  // same for all members.
  R group(kPeer, kMe, u"room@conference.example", u"k2");
  EXPECT_EQ(R::Reply(kMe, group).H(R::kSessionId), u"room@conference.example");
  // Our own other device keeps the session as named.
  R own(E2EIdentity{u"me@example", u"phone", u"guid-2"}, kMe, u"me@example", u"k3");
  EXPECT_EQ(R::Reply(kMe, own).H(R::kSessionId), u"me@example");
}

// Follows one record through its life: pending certificate, failed and successful registration,
// direct replacement, rejection and reset. The steps build on each other, so their order matters.
TEST(E2EMyCertRecordTest, SetCertPendingOrCurrentPromotionAndRequestIds) {
  hux_test::ScopedFakeClock clock;
  E2EMyCertRecord record;
  record.caList = {"ca"};
  record.Reset(u"device-1");
  // Without a serial the certificate is not registered yet and goes to the pending entry. The time
  // passed in, 5, is not used: the entry is stamped with the current time, which the fake clock
  // holds still for the comparison below.
  record.SetCert("key", "pw", u"cert", u"", 5);
  EXPECT_FALSE(record.current.IsValid());
  EXPECT_TRUE(record.current.certificate.IsEmpty());  // an empty serial never touches the current entry
  EXPECT_EQ(record.pending.certificate, u"cert");
  EXPECT_EQ(record.pending.time, Hux::Time::Now().ToTimeT());

  record.OnRegistrationSent(u"req-1");
  EXPECT_TRUE(record.IsRequestId(u"req-1", kMyCertRegistration));
  // An id counts only for the kind of request it was sent under, so a registration's answer cannot
  // be taken for a generation's.
  EXPECT_FALSE(record.IsRequestId(u"req-1", kMyCertGeneration));
  EXPECT_FALSE(record.IsRequestId(u"req-1", 2));
  // No generation was started here, so comparing two empty ids would otherwise give a match.
  EXPECT_FALSE(record.IsRequestId(u"", kMyCertGeneration));  // an empty id never matches
  // A failed registration leaves the pending certificate where it is.
  record.PromotePending(u"", false);
  EXPECT_FALSE(record.registrationTime.is_null());
  EXPECT_EQ(record.pending.certificate, u"cert");
  // Success moves the pending certificate to the current entry under the serial S7 and empties the
  // pending one.
  record.PromotePending(u"S7", true);
  EXPECT_TRUE(record.current.IsValid());
  EXPECT_EQ(record.current.serial, u"S7");
  EXPECT_TRUE(record.pending.certificate.IsEmpty());

  // With a serial the certificate replaces the current entry directly, and the given time, 99, is
  // kept.
  record.SetCert("key2", "pw2", u"cert2", u"S8", 99);
  EXPECT_EQ(record.current.serial, u"S8");
  EXPECT_EQ(record.current.time, 99);
  // Rejection makes the current entry invalid and notes when it happened; the Reset below clears
  // that time again.
  record.OnKeyPairRejected();
  EXPECT_FALSE(record.current.IsValid());
  EXPECT_FALSE(record.failureTime.is_null());
  record.Reset(u"device-2");
  EXPECT_TRUE(record.failureTime.is_null());
  EXPECT_EQ(record.deviceId, u"device-2");
  EXPECT_EQ(record.caList.size(), 1u);  // the authorities stay
}

TEST(E2ESessionKeyRecordTest, ValidNeedsACreationTimeAndFreshnessCountsMinutes) {
  hux_test::ScopedFakeClock clock;
  E2ESessionKeyRecord key;
  key.key_id = u"kc_1";
  key.key = CStringA(std::string(32, 'k'));
  key.owner = u"guid";
  // Id, key bytes and owner are all present, so the missing creation time is what makes the key
  // invalid.
  EXPECT_FALSE(IsValidSessionKey(key));
  key.creation_time = Hux::Time::Now();
  EXPECT_TRUE(IsValidSessionKey(key));
  // The key is exactly ten minutes old at this moment. With a period of 11 it is fresh, with 10 it
  // is not: a key goes stale as soon as its age reaches the period, not a minute later.
  const Hux::Time now = Hux::Time::Now() + Hux::TimeDelta::FromMinutes(10);
  EXPECT_TRUE(IsFreshSessionKey(key, now, 11));
  EXPECT_FALSE(IsFreshSessionKey(key, now, 10));
}

// The text has two parts, or four with a key time in microseconds and an owner that may be empty.
// A time must be a positive number in plain decimal form that fits 64 bits: 9223372036854775807 is
// read, one more is refused.
TEST(KeyCipherTextTest, ReadsTheOlderTwoPartFormAndTheSignedTimeForm) {
  struct Case {
    const char* text;
    bool ok;
    const char* first;
    const char* second;
    int64_t micros;  // 0: the older form, no time
    const char* owner;
  } cases[] = {
      {"AAA:BBB", true, "AAA", "BBB", 0, ""},
      {"AAA:BBB:1234:", true, "AAA", "BBB", 1234, ""},
      {"AAA:BBB:1234:Ym9i", true, "AAA", "BBB", 1234, "Ym9i"},
      {"AAA:BBB:9223372036854775807:", true, "AAA", "BBB", INT64_MAX, ""},
      {"AAA:BB:B", false, "", "", 0, ""},        // three parts
      {"AAA:BBB:12:x:y", false, "", "", 0, ""},  // five
      {"AAA:BBB::x", false, "", "", 0, ""},      // no time
      {"AAA:BBB:0:x", false, "", "", 0, ""},
      {"AAA:BBB:012:x", false, "", "", 0, ""},   // not written so
      {"AAA:BBB:-5:x", false, "", "", 0, ""},
      {"AAA:BBB:12a:x", false, "", "", 0, ""},
      {"AAA:BBB:9223372036854775808:x", false, "", "", 0, ""},
      {"AAABBB", false, "", "", 0, ""},
      {":BBB", false, "", "", 0, ""},
      {"AAA:", false, "", "", 0, ""},
      {":BBB:5:x", false, "", "", 0, ""},
      {"", false, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    KeyCipherText parts;
    EXPECT_EQ(ParseKeyCipher(c.text, &parts), c.ok) << c.text;
    // Checked for refused texts too: their expected fields are empty, so a failed parse must not
    // leave half-read parts behind.
    EXPECT_EQ(parts.first, c.first) << c.text;
    EXPECT_EQ(parts.second, c.second) << c.text;
    EXPECT_EQ(parts.keyTime.ToInternalValue(), c.micros) << c.text;
    EXPECT_EQ(parts.owner, c.owner) << c.text;
    if (c.ok) {
      // Accepted text must be written back exactly as it was read. That is why "012" is refused
      // above: it would come back as "12", which is a different text.
      EXPECT_EQ(FormatKeyCipher(parts), c.text);
    }
  }
  // Without a key time the older form is written, and the owner "x" is dropped because that form
  // has no place for it.
  EXPECT_EQ(FormatKeyCipher({"A", "B", {}, "x"}), "A:B");
  // A missing second part gives an empty text instead of one that the parser would refuse.
  EXPECT_TRUE(FormatKeyCipher({"A", "", Hux::Time::FromInternalValue(5), {}}).IsEmpty());
}

// Signed texts made of several fields: two field lists that differ only in where one field ends and the
// next begins never give the same bytes.
TEST(KeyBindingTest, FieldsThatDifferOnlyInWhereABoundaryFallsDifferInBytes) {
  // Both sides of a pair share this time, so the field boundaries are the only difference between
  // them.
  const Hux::Time t = Hux::Time::FromInternalValue(1700000000000000);
  // Joined with a plain "|", the first pair would be identical: "kc_1|room" with "x" and "kc_1"
  // with "room|x" both read kc_1|room|x. A signature over such bytes would then hold for either
  // meaning.
  const struct {
    const char* name;
    CStringA a, b;
  } cases[] = {
      {"key id and session", KeyShareBinding(u"kc_1|room", u"x", u"bob", u"B1", t),
       KeyShareBinding(u"kc_1", u"room|x", u"bob", u"B1", t)},
      {"session and recipient", KeyShareBinding(u"kc_1", u"room|bob", u"B1", u"d", t),
       KeyShareBinding(u"kc_1", u"room", u"bob|B1", u"d", t)},
      {"recipient and device", KeyShareBinding(u"kc_1", u"room", u"bob|B1", u"d", t),
       KeyShareBinding(u"kc_1", u"room", u"bob", u"B1|d", t)},
      {"an empty field", KeyShareBinding(u"|x", u"y", u"bob", u"B1", t),
       KeyShareBinding(u"", u"x|y", u"bob", u"B1", t)},
      {"a length written into a field", KeyShareBinding(u"kc_1|4:room", u"", u"bob", u"B1", t),
       KeyShareBinding(u"kc_1", u"room|0:", u"bob", u"B1", t)},
  };
  for (const auto& c : cases) EXPECT_NE(c.a, c.b) << c.name;
}

TEST(E2ERequestsTest, ADroppedReplyNeverReachesTheOwner) {
  int calls = 0;
  // The callback takes ownership and deletes the request, so a caller may not touch the request
  // after it has run.
  auto* request = new XMS_MyRegCertRequest(QV_webservice::HandleCallback::FromFunction([&](auto* r) {
    ++calls;
    delete r;
    return 7;
  }));
  EXPECT_EQ(request->typeCode, 1001);
  request->SetFlag(QV_webservice::kRequestFlagDropAnswer);
  // With the drop flag set, the answer is 1 rather than the callback's 7. The callback did not
  // run, so the request is still ours and is deleted below.
  EXPECT_EQ(request->OnRequestDone(), 1);
  EXPECT_EQ(calls, 0);
  delete request;
  request = new XMS_MyRegCertRequest(QV_webservice::HandleCallback::FromFunction([&](auto* r) {
    ++calls;
    delete r;
    return 7;
  }));
  // The callback's own return value is passed through. It has already deleted the request, hence
  // no delete here.
  EXPECT_EQ(request->OnRequestDone(), 7);
  EXPECT_EQ(calls, 1);

  CActiveCertQueryRequest query("", 0, 0);
  EXPECT_FALSE(query.IsValid());
  query.AddUsers({u"a@example", u"b@example"});
  EXPECT_TRUE(query.IsValid());
  // This user was not added before, so the call is ignored: the query still has two users, not
  // three.
  query.SetUserDevices("c@example", "4", {{u"s", {}}});
  EXPECT_EQ(query.users.size(), 2u);
  // For a user already in the query the same call fills in the version.
  query.SetUserDevices("a@example", "4", {{u"s", {}}});
  EXPECT_EQ(query.users[u"a@example"].version, u"4");
  // A user alone is not enough; the second argument must not be empty either.
  EXPECT_FALSE(COneCertQueryRequest("a@example", "").IsValid());
}

}  // namespace
