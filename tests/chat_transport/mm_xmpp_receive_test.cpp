// Receiving: dispatch by payload, receipts, the sender checks, batches, the history path and fills.

#include <algorithm>

#include "messenger_files/kelu_file_kinds.h"
#include "mm_xmpp_session_fixture.h"

namespace chat_transport_test {
namespace mm_xmpp_receive_test {
namespace {

using qvx_xmpp::IMMessageParam;

// The account, the peer and the room share the domain kelu.example, the room under a subdomain.
// The sender checks compare against that domain, so changing it here means changing the cases of
// the refusal test too.
constexpr char16_t kMe[] = u"me@kelu.example";
constexpr char16_t kPeer[] = u"peer@kelu.example";
constexpr char16_t kRoom[] = u"team@conference.kelu.example";

// The smallest record that is stored as a plain chat message, which the tests then alter. The '-'
// in the id matters: the history path ignores an id without one. The numeric server time doubles
// as the mark under which the read state is asked.
IMMessageParam FromPeer() {
  IMMessageParam r;
  r.type = qvx_xmpp::kMessageTypeChat;
  r.from = kPeer;
  r.to = kMe;
  r.body = u"hi";
  r.messageId = u"m-1";
  r.serverTimeText = u"1700000000000";
  return r;
}

// The sender stays the peer; the session and the recipient become the room.
IMMessageParam InRoom() {
  IMMessageParam r = FromPeer();
  r.type = qvx_xmpp::kMessageTypeRoom;
  r.sessionJid = kRoom;
  r.to = kRoom;
  return r;
}

// The set function turns a plain record into one payload, and op names the sink operation that
// must receive it. The lambdas capture nothing, so they convert to plain function pointers.
struct PayloadCase {
  const char* name;
  void (*set)(IMMessageParam&);
  const char* op;
};

// Each entry sets just enough for its payload to be recognised. A kind or code of 0 still counts
// for the file notice and the link record, which carry an id or a text beside it.
const PayloadCase kPayloads[] = {
    {"e2e", [](IMMessageParam& r) { r.e2e.action.subKind = 1; }, "OnE2EMessageReceived"},
    {"invitation", [](IMMessageParam& r) { r.invitation.kind = 1; }, "OnMeetingInvitationMessage"},
    {"file", [](IMMessageParam& r) { r.fileNotice.kind = 0, r.fileNotice.fileId = u"f"; }, "OnFileInfoMessage"},
    {"link record", [](IMMessageParam& r) { r.linkRecord.code = 0, r.linkRecord.text = "x"; }, "OnLinkPreviewRecord"},
    {"link url", [](IMMessageParam& r) { r.linkPreviewUrl = u"https://x.example"; }, "OnLinkPreviewUrl"},
    {"extension", [](IMMessageParam& r) { r.extensionUpdate.messageId = u"m", r.extensionUpdate.newText = u"t"; },
     "OnMessageExtensionRecord"},
    {"reference",
     [](IMMessageParam& r) {
       r.updateReference.texts[qvx_xmpp::EightStringParam::kTargetMessageId] = u"m";
       r.updateReference.texts[qvx_xmpp::EightStringParam::kTime] = u"1";
     },
     "OnMessageUpdateRecord"},
};

TEST_F(SessionTest, EachPayloadReachesItsSinkOperationWithOneReceipt) {
  for (bool room : {false, true}) {
    for (const PayloadCase& c : kPayloads) {
      SCOPED_TRACE(std::string(c.name) + (room ? " in a room" : ""));
      sink_.calls.clear();
      // The sink's calls are cleared for every case but the client's keep adding up, so receipts
      // are compared with the count taken here.
      const int receipts = client_->CountOf("SendReceipt");
      IMMessageParam r = room ? InRoom() : FromPeer();
      c.set(r);
      // Both entry points must dispatch alike; only the room one is given the room's jid
      // separately.
      EXPECT_EQ(room ? session_->OnRoomMessage(kRoom, r) : session_->OnIMMessage(r), 0);
      EXPECT_EQ(sink_.CountOf(c.op), 1);
      EXPECT_EQ(sink_.CountOf("OnMessageReceived"), 0);
      EXPECT_EQ(client_->CountOf("SendReceipt"), receipts + 1);
    }
  }
}

TEST_F(SessionTest, HistoryMarkedPayloadsAreNotReportedButEditsAreUnreceipted) {
  for (const PayloadCase& c : kPayloads) {
    SCOPED_TRACE(c.name);
    sink_.calls.clear();
    const int receipts = client_->CountOf("SendReceipt");
    IMMessageParam r = FromPeer();
    r.historyIq = u"iq-1";
    c.set(r);
    session_->OnIMMessage(r);
    // Extension and reference records change a message that may already be stored, so they are
    // passed on even from history. The other payloads are dropped there, and no receipt goes out
    // for either kind.
    const bool edit = std::string(c.op) == "OnMessageExtensionRecord" || std::string(c.op) == "OnMessageUpdateRecord";
    EXPECT_EQ(sink_.CountOf(c.op), edit ? 1 : 0);
    EXPECT_EQ(client_->CountOf("SendReceipt"), receipts);
  }
}

TEST_F(SessionTest, PlainMessageIsFilledStoredAndReceipted) {
  IMMessageParam r = FromPeer();
  // Differs from the record's time text in its last three digits, so the check for ...123 shows
  // that the message takes this value and not the text.
  r.serverTimeValue = u"1700000000123";
  r.mentionList = {kMe};
  EXPECT_EQ(session_->OnIMMessage(r), 0);
  ns_kelu_messager::CKeluMessage* m = sink_.last();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(U8(m->GetSenderJid()), "peer@kelu.example");
  EXPECT_EQ(U8(m->GetBodyText()), "hi");
  EXPECT_EQ(m->GetMessageState(), ns_kelu_messager::kMessageStateReceived);
  EXPECT_EQ(m->GetServerTimeValue(), 1700000000123);
  EXPECT_EQ(m->GetContentType(), 0);
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1);
  // With 0 the sink says that the message was not stored. A receipt would tell the sender it had
  // arrived, so none may follow.
  sink_.answers["OnMessageReceived"] = 0;
  session_->OnIMMessage(r);
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1) << "no receipt when the messenger did not store it";
}

// An echo names the user at both ends, so only realTo tells which chat it belongs to. Without it
// the record returns 1 and leaves neither a message nor a receipt.
TEST_F(SessionTest, OwnEchoIsStoredUnderRealToOrDroppedWithout) {
  IMMessageParam r = FromPeer();
  r.from = kMe;
  r.to = kMe;
  EXPECT_EQ(session_->OnIMMessage(r), 1);
  EXPECT_TRUE(sink_.received.empty());
  EXPECT_EQ(client_->CountOf("SendReceipt"), 0);
  r.realTo = kPeer;
  EXPECT_EQ(session_->OnIMMessage(r), 0);
  ASSERT_NE(sink_.last(), nullptr);
  EXPECT_EQ(U8(sink_.last()->GetReceiverJid()), "peer@kelu.example");
}

// A record its caller gives up (the client's own) fills the message, its receipt and its archive position exactly as
// a copied one does, the texts read after the store included.
TEST_F(SessionTest, ATakenRecordEndsAsACopiedOneDoes) {
  struct Case {
    const char* name;
    void (*set)(IMMessageParam&);
  } cases[] = {
      {"from a peer", [](IMMessageParam&) {}},
      {"own echo", [](IMMessageParam& r) { r.from = kMe, r.realTo = kPeer; }},
      {"file", [](IMMessageParam& r) { r.attachmentKind = qvx_xmpp::kAttachmentFile, r.attachmentKey = u"k"; }},
  };
  // Everything a received message leaves behind, as text.
  auto receive = [&](bool taken, IMMessageParam r) {
    // Empties the sink's lists so that only this run's results are described. The client's calls
    // cannot be reset this way, so the loop below starts at the count taken before the call.
    sink_.received.clear();
    sink_.archived.clear();
    const size_t callsBefore = client_->calls().size();
    // The record was passed to the lambda by value, so giving it up here leaves the caller's copy
    // whole for the second run.
    EXPECT_EQ(taken ? session_->OnIMMessageTaken(r) : session_->OnIMMessage(r), 0);
    ns_kelu_messager::CKeluMessage* m = sink_.last();
    if (!m) return std::string("nothing stored");
    std::string out = U8(m->GetSenderJid()) + "/" + U8(m->GetSenderResource()) + " (" + U8(m->GetSenderName()) +
                      ") to " + U8(m->GetReceiverJid()) + ": " + U8(m->GetBodyText()) + " id " + U8(m->GetMessageId()) +
                      " archive " + U8(m->GetArchiveId()) + " time " + U8(m->GetServerTimeText()) + " state " +
                      std::to_string(m->GetMessageState());
    // Only the file case brings a file along; the others leave this part out of the text.
    if (sink_.received.back().file) out += " file of " + U8(sink_.received.back().file->GetMessageFileId());
    for (size_t i = callsBefore; i < client_->calls().size(); ++i) {
      const auto& call = client_->calls()[i];
      if (call.op == "SendReceipt") out += " receipt " + call.args[0] + " " + call.args[1];
    }
    for (const std::string& a : sink_.archived) out += " archived " + a;
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMMessageParam r = FromPeer();
    r.senderResource = u"desk-computer";
    r.senderName = u"Peer Person";
    r.body = u"a body long enough to live on the heap";
    r.archiveId = u"archive-1";
    r.receiptRequested = 1;
    c.set(r);
    const std::string copied = receive(false, r);
    // Guards the comparison: two runs that both stored nothing, or both sent no receipt, would
    // otherwise match and pass.
    EXPECT_NE(copied.find("a body long enough"), std::string::npos) << copied;
    EXPECT_NE(copied.find("receipt"), std::string::npos) << copied;
    EXPECT_EQ(receive(true, r), copied);
  }
}

// A room text of the user's, written on another device of the account, on each road it comes by: filed as one sent
// from here is, the user's, sent, to the room; an occupant's stays received.
TEST_F(SessionTest, TheUsersRoomTextFromAnotherDeviceIsSentToTheRoom) {
  // The roads differ in entry point and recipient: the live copy and the room archive come through
  // OnRoomMessage and name the user, while the fetched history comes through OnIMMessage and names
  // the room.
  enum Road { kLive, kRoomArchive, kHistoryFetch };
  for (Road road : {kLive, kRoomArchive, kHistoryFetch}) {
    for (const char16_t* writer : {kMe, kPeer}) {
      SCOPED_TRACE(std::to_string(road) + " " + U8(writer));
      sink_.received.clear();
      IMMessageParam r = InRoom();
      r.from = writer;
      // Holds a '-', without which the history road would ignore the record.
      r.messageId = u"device-2-text";
      if (road == kHistoryFetch) {
        // The service's history names the room as the recipient.
        r.historyBatch.code = qvx_xmpp::HistoryBatchParam::kHistory;
        session_->OnIMMessage(r);
      } else {
        // The chat server's live copy and the room's archive name the user.
        r.to = kMe;
        if (road == kRoomArchive) r.archiveId = u"room-7";
        session_->OnRoomMessage(kRoom, r);
      }
      ASSERT_NE(sink_.last(), nullptr);
      // Compares addresses, not text. It holds because the loop takes its writers straight from
      // the constants; a copied string would never match.
      const bool own = writer == kMe;
      EXPECT_EQ(U8(sink_.last()->GetSenderJid()), U8(writer));
      if (own) {
        EXPECT_EQ(U8(sink_.last()->GetReceiverJid()), U8(kRoom));
      }
      EXPECT_EQ(sink_.last()->GetMessageState(),
                own ? ns_kelu_messager::kMessageStateSent : ns_kelu_messager::kMessageStateReceived);
    }
  }
}

TEST_F(SessionTest, UnknownSenderIsAnnouncedAndDroppedWhenStillUnknown) {
  // The sink hands out no message even after the stranger is announced. The lookup therefore runs
  // twice, once before the announcement and once after it, and the record is then dropped with 1.
  sink_.handOutMessages = false;
  IMMessageParam r = FromPeer();
  r.senderEmail = u"peer@mail.example";
  r.senderName = u"Peer";
  sink_.answers["BeginDataTransaction"] = 1;
  EXPECT_EQ(session_->OnIMMessage(r), 1);
  EXPECT_EQ(sink_.CountOf("OnUnknownBuddySeen"), 1);
  EXPECT_EQ(sink_.CountOf("FindOrCreateMessage"), 2);
  // The stranger's contact and its chat are written in one transaction; an end only follows a begin.
  auto stranger = std::find(sink_.calls.begin(), sink_.calls.end(), "OnUnknownBuddySeen");
  // The begin call must stand just before the announcement. If the announcement were the first
  // call, stepping back one place below would leave the list.
  ASSERT_NE(stranger, sink_.calls.begin());
  EXPECT_EQ(std::vector<std::string>(stranger - 1, sink_.calls.end()),
            (std::vector<std::string>{"BeginDataTransaction", "OnUnknownBuddySeen", "FindOrCreateMessage",
                                      "EndDataTransaction"}));
  // From here on no transaction opens. The count of EndDataTransaction at the end stays at 1,
  // which shows that a begin that failed is not ended.
  sink_.answers["BeginDataTransaction"] = 0;
  // My own echo into an unknown session announces the session, not me under my own name.
  r.from = kMe;
  r.realTo = u"new@kelu.example";
  EXPECT_EQ(session_->OnIMMessage(r), 1);
  // Each entry lists the mail address before the jid and the name. The echo's entry has both of
  // those empty, hence its leading space: the user's own name must not be given to the other side.
  EXPECT_EQ(sink_.unknownSeen,
            (std::vector<std::string>{"peer@mail.example peer@kelu.example Peer ", " new@kelu.example  "}));
  EXPECT_EQ(sink_.CountOf("EndDataTransaction"), 1);
}

// A stranger's first message shares the commit of its contact's and chat's rows, so it counts as stored (and
// is receipted) only once that commit is made.
TEST_F(SessionTest, StrangersFirstMessageIsReceiptedOnlyAfterItsCommit) {
  // The sink knows the peer only after OnUnknownBuddySeen, so the first lookup fails and the
  // second, inside the transaction, succeeds.
  sink_.strangerUntilSeen = true;
  sink_.answers["BeginDataTransaction"] = 1;
  sink_.answers["EndDataTransaction"] = 1;
  EXPECT_EQ(session_->OnIMMessage(FromPeer()), 0);
  auto begin = std::find(sink_.calls.begin(), sink_.calls.end(), "BeginDataTransaction");
  ASSERT_NE(begin, sink_.calls.end());
  // Storing the message and asking for its read state both fall between begin and end, so the
  // contact, the chat and the message are committed together or not at all.
  EXPECT_EQ(std::vector<std::string>(begin, sink_.calls.end()),
            (std::vector<std::string>{"BeginDataTransaction", "OnUnknownBuddySeen", "FindOrCreateMessage",
                                      "SessionMarkSet", "OnMessageReceived", "EndDataTransaction"}));
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1);

  // Makes the peer a stranger again, so the second message opens a transaction of its own.
  sink_.unknownSeen.clear();
  // The commit now fails. The call still returns 0, so the missing receipt is the only sign
  // checked here that the message was not kept.
  sink_.answers["EndDataTransaction"] = 0;
  IMMessageParam failed = FromPeer();
  // A new id and time make this another message and not a repeat of the first.
  failed.messageId = failed.serverTimeText = u"1700000000001";
  EXPECT_EQ(session_->OnIMMessage(failed), 0);
  EXPECT_EQ(sink_.CountOf("EndDataTransaction"), 2);
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1) << "no receipt for a message whose commit failed";
}

// Whether a received message is already read is asked under its session, with the mark a read position
// carries; the answer marks it read. Receiving never reads the password.
TEST_F(SessionTest, ReadStateIsAskedUnderTheSessionWithTheMessagesMark) {
  // A question reads as session, mark and history flag. A numeric time text is the mark, even
  // beside another value. A text such as "id-7" is no time, so the time value is used, read as a
  // number: "01700000000124" gives 1700000000124.
  struct Case {
    const char* name;
    void (*set)(IMMessageParam&);
    bool room;
    const char* question;
    const char* session;
  } cases[] = {
      {"from a peer", [](IMMessageParam&) {}, false, "peer@kelu.example 1700000000000 0", "peer@kelu.example"},
      {"my own echo", [](IMMessageParam& r) { r.from = kMe, r.to = kMe, r.realTo = u"other@kelu.example"; }, false,
       "other@kelu.example 1700000000000 0", "other@kelu.example"},
      {"time named by an id",
       [](IMMessageParam& r) { r.serverTimeText = u"id-7", r.serverTimeValue = u"1700000000123"; }, false,
       "peer@kelu.example 1700000000123 0", "peer@kelu.example"},
      {"time named by an id, its value written with a leading zero",
       [](IMMessageParam& r) { r.serverTimeText = u"id-8", r.serverTimeValue = u"01700000000124"; }, false,
       "peer@kelu.example 1700000000124 0", "peer@kelu.example"},
      {"a numeric time beside another value",
       [](IMMessageParam& r) { r.serverTimeText = u"1700000000005", r.serverTimeValue = u"1700000000999"; }, false,
       "peer@kelu.example 1700000000005 0", "peer@kelu.example"},
      {"history", [](IMMessageParam& r) { r.historyIq = u"iq-1"; }, false, "peer@kelu.example 1700000000000 1",
       "peer@kelu.example"},
      {"in a room", [](IMMessageParam&) {}, true, "team@conference.kelu.example 1700000000000 0",
       "team@conference.kelu.example"},
  };
  for (const Case& c : cases) {
    // Runs every case with both answers, so a read value that was fixed, or taken from elsewhere,
    // would fail in one of them.
    for (int32_t read : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (read ? ", read" : ""));
      sink_.readQuestions.clear();
      sink_.answers["SessionMarkSet"] = read;
      IMMessageParam r = c.room ? InRoom() : FromPeer();
      c.set(r);
      // The room record goes through the one-to-one entry point as well; its session jid is enough
      // to file it under the room.
      EXPECT_EQ(session_->OnIMMessage(r), 0);
      // Compares the whole list, so a second question for the same message fails too.
      EXPECT_EQ(sink_.readQuestions, std::vector<std::string>{c.question});
      ns_kelu_messager::CKeluMessage* m = sink_.last();
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(U8(m->GetOwnerSessionKey()), c.session);
      EXPECT_EQ(m->GetReadValue(), read);
    }
  }
  EXPECT_EQ(sink_.passwordReads, 0);
}

// A push must come from the server's own domain or a subdomain of it, with no user part. The match
// needs a dot before the domain: "evilkelu.example" ends in the same letters and is refused, while
// "push.kelu.example/x" passes, resource included.
TEST_F(SessionTest, ForgedSendersAreRefused) {
  struct Case {
    const char* name;
    void (*set)(IMMessageParam&);
    const char* op;
    // An accepted record returns 0 and reaches its operation once. A refused one returns 1 and
    // reaches neither that operation nor the chat store.
    bool accepted;
  } cases[] = {
      {"push from the server", [](IMMessageParam& r) { r.from = u"kelu.example", r.serverPush.second = u"p"; },
       "OnServerPushMessage", true},
      {"push from a component", [](IMMessageParam& r) { r.from = u"push.kelu.example/x", r.serverPush.second = u"p"; },
       "OnServerPushMessage", true},
      {"push from a peer", [](IMMessageParam& r) { r.serverPush.second = u"p"; }, "OnServerPushMessage", false},
      // A jid with a user part is never the service, also on a component's domain (rooms and occupants).
      {"push from a room",
       [](IMMessageParam& r) { r.from = u"team@conference.kelu.example", r.serverPush.second = u"p"; },
       "OnServerPushMessage", false},
      {"push from a user on the conference domain",
       [](IMMessageParam& r) { r.from = u"team@conference.kelu.example/nick", r.serverPush.second = u"p"; },
       "OnServerPushMessage", false},
      {"push from a look-alike domain",
       [](IMMessageParam& r) { r.from = u"evilkelu.example", r.serverPush.second = u"p"; }, "OnServerPushMessage",
       false},
      {"answer for the sender", [](IMMessageParam& r) { r.answerJid = u"peer@kelu.example", r.answer = u"accept"; },
       "OnSubscriptionAccepted", true},
      {"answer naming another jid",
       [](IMMessageParam& r) { r.answerJid = u"victim@kelu.example", r.answer = u"accept"; }, "OnSubscriptionAccepted",
       false},
      {"notice from my own account",
       [](IMMessageParam& r) {
         // The sender carries a resource and still counts as the user's account, so the comparison
         // is made without the resource.
         r.from = u"me@kelu.example/KeluChat_mobile", r.realTo = u"peer@kelu.example", r.subscriptionNotice.code = 1;
       },
       "OnSubscriptionNoticeMessage", true},
      {"notice from a stranger", [](IMMessageParam& r) { r.subscriptionNotice.code = 1; },
       "OnSubscriptionNoticeMessage", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.calls.clear();
    IMMessageParam r = FromPeer();
    c.set(r);
    EXPECT_EQ(session_->OnIMMessage(r), c.accepted ? 0 : 1);
    EXPECT_EQ(sink_.CountOf(c.op), c.accepted ? 1 : 0);
    EXPECT_EQ(sink_.CountOf("OnMessageReceived"), 0) << "a refused payload is not stored as chat either";
  }
  // The room path has to make the same sender check, since the record's sender is a member and not
  // the server.
  IMMessageParam push = InRoom();
  push.serverPush.second = u"p";
  EXPECT_EQ(session_->OnRoomMessage(kRoom, push), 1) << "a room member cannot push either";
}

TEST_F(SessionTest, BatchYieldsOneMessagePerItemAndOneReceipt) {
  IMMessageParam r = InRoom();
  r.from = u"poster@kelu.example";
  r.senderName = u"Poster";
  // Each item has its own text, name, jid and time in seconds. The middle message must carry time
  // 200 and not the record's server time.
  r.batchItems = {{u"a", u"Ann", u"ann@kelu.example", 100},
                  {u"b", u"Bob", u"bob@kelu.example", 200},
                  {u"c", u"Cy", u"cy@kelu.example", 300}};
  EXPECT_EQ(session_->OnRoomMessage(kRoom, r), 0);
  ASSERT_EQ(sink_.received.size(), 3u);
  // The items came in one record with one id, so the sender gets one receipt and not three.
  EXPECT_EQ(client_->CountOf("SendReceipt"), 1);
  for (const auto& got : sink_.received) {
    EXPECT_EQ(got.message->GetBundleFlag(), 1);
    EXPECT_EQ(U8(got.message->GetSessionId()), U8(kRoom));
  }
  EXPECT_EQ(sink_.received[1].message->GetTime(), Hux::Time::FromTimeT(200));
}

// An item keeps its sender only when the room's owner carried it in, the sender is one of the room's members, and
// it names the user only when the user carried it in; any other is the poster's.
TEST_F(SessionTest, ABatchItemKeepsItsSenderOnlyWhereTheOwnerCarriesAMembersText) {
  struct Case {
    const char* what;
    const char16_t* poster;
    const char16_t* owner;
    const char16_t* item;
    // True when the item's own jid and name stay on the message; false when both are replaced by
    // the poster's.
    bool kept;
  } cases[] = {
      {"the owner carries a member's", u"owner@kelu.example", u"owner@kelu.example", u"bob@kelu.example", true},
      {"the owner carries its own", u"owner@kelu.example", u"owner@kelu.example", u"owner@kelu.example", true},
      {"a member carries another's", u"bob@kelu.example", u"owner@kelu.example", u"ann@kelu.example", false},
      {"the owner carries a non-member's", u"owner@kelu.example", u"owner@kelu.example", u"eve@kelu.example", false},
      {"the owner carries the user's", u"owner@kelu.example", u"owner@kelu.example", kMe, false},
      {"the user, owner, carries the user's", kMe, kMe, kMe, true},
      {"the owner names a member's device", u"owner@kelu.example", u"owner@kelu.example", u"bob@kelu.example/pc",
       false},
  };
  muc_.members = {u"owner@kelu.example", u"bob@kelu.example", u"ann@kelu.example", kMe};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.received.clear();
    muc_.owner = c.owner;
    IMMessageParam r = InRoom();
    r.from = c.poster;
    r.senderName = u"Poster";
    r.batchItems = {{u"carried", u"Named", c.item, 100}};
    session_->OnRoomMessage(kRoom, r);
    ASSERT_EQ(sink_.received.size(), 1u);
    const ns_kelu_messager::CKeluMessage& got = *sink_.received[0].message;
    // Jid and name must switch together. Keeping "Named" beside the poster's jid would show the
    // text under a name its carrier chose.
    EXPECT_EQ(U8(got.GetSenderJid()), U8(c.kept ? c.item : c.poster));
    EXPECT_EQ(U8(got.GetSenderName()), c.kept ? "Named" : "Poster");
  }
}

// A private message through one of the user's rooms comes from the occupant, not the room: live or from the
// account's archive, its text is filed in the room under the occupant, its preview goes the room's road, and its id
// is the account archive's.
TEST_F(SessionTest, APrivateMessageThroughARoomIsTheOccupantsInTheRoom) {
  // Tells the session that this jid is one of the user's rooms; the special treatment below
  // depends on it.
  muc_.room = kRoom;
  for (bool archived : {false, true}) {
    SCOPED_TRACE(archived ? "from the account's archive" : "live");
    sink_.received.clear();
    sink_.archived.clear();
    const int receipts = client_->CountOf("SendReceipt");
    IMMessageParam r = FromPeer();
    r.from = kRoom;
    r.senderResource = u"mallory";
    r.archiveId = u"account-1";
    r.receiptRequested = 1;
    if (archived) r.historyIq = u"q-1";
    EXPECT_EQ(session_->OnIMMessage(r), 0);
    ASSERT_EQ(sink_.received.size(), 1u);
    EXPECT_EQ(U8(sink_.last()->GetOwnerSessionId()), U8(kRoom));
    EXPECT_EQ(U8(sink_.last()->GetSessionId()), U8(kRoom));
    EXPECT_EQ(U8(sink_.last()->GetSenderJid()), "team@conference.kelu.example/mallory");
    // The record asks for a receipt, and still none is sent, neither live nor from the archive.
    EXPECT_EQ(client_->CountOf("SendReceipt"), receipts);
    // The live copy moves the account's archive position to its id. The copy fetched from the
    // archive moves nothing.
    EXPECT_EQ(sink_.archived, archived ? std::vector<std::string>{} : std::vector<std::string>{"account account-1"});
  }
  IMMessageParam preview = FromPeer();
  preview.from = kRoom;
  preview.senderResource = u"mallory";
  preview.linkPreviewUrl = u"{}";
  session_->OnIMMessage(preview);
  // The entry lists the session, the sender and the road, so the preview is filed under the
  // occupant just as the text is.
  EXPECT_EQ(sink_.previews, std::vector<std::string>{"team@conference.kelu.example "
                                                     "team@conference.kelu.example/mallory room"});

  // A contact's device, and the room itself, stay one-to-one.
  sink_.received.clear();
  // A resource alone does not make an occupant: this sender is no room, so the message has no room
  // session. The next record is the reverse, a room without a resource, and stays one-to-one too.
  IMMessageParam device = FromPeer();
  device.senderResource = u"pc";
  IMMessageParam roomItself = FromPeer();
  roomItself.from = kRoom;
  for (const IMMessageParam& r : {device, roomItself}) session_->OnIMMessage(r);
  ASSERT_EQ(sink_.received.size(), 2u);
  EXPECT_EQ(U8(sink_.received[0].message->GetSenderJid()), U8(kPeer));
  EXPECT_TRUE(sink_.received[0].message->GetSessionId().IsEmpty());
  EXPECT_EQ(U8(sink_.received[1].message->GetSenderJid()), U8(kRoom));
  EXPECT_TRUE(sink_.received[1].message->GetSessionId().IsEmpty());
}

TEST_F(SessionTest, E2ESubKind9IsReportedThenStoredAsType70OneToOneOnly) {
  IMMessageParam r = FromPeer();
  r.e2e.action.subKind = 9;
  // The stored message takes this text in place of the record's body "hi".
  r.fallbackBody = u"fallback";
  session_->OnIMMessage(r);
  EXPECT_EQ(sink_.CountOf("OnE2EMessageReceived"), 1);
  ASSERT_NE(sink_.last(), nullptr);
  EXPECT_EQ(sink_.last()->GetContentType(), 70);
  EXPECT_EQ(U8(sink_.last()->GetBodyText()), "fallback");
  sink_.received.clear();
  // In a room the same kind is not stored as a message at all.
  IMMessageParam room = InRoom();
  room.e2e.action.subKind = 9;
  session_->OnRoomMessage(kRoom, room);
  EXPECT_TRUE(sink_.received.empty());
}

TEST_F(SessionTest, AttachmentsGetTheirFileAndType) {
  // What an attachment needs depends on its kind: a video with only a file id is refused, a
  // picture with only an id is accepted, and a voice record with neither key nor id is refused. A
  // refused one returns 1 and stores nothing, not even its text.
  struct Case {
    int32_t kind;
    const char16_t* key;
    const char16_t* fileId;
    bool ok;
    int type;
    const char* ending;
  } cases[] = {
      {qvx_xmpp::kAttachmentVideo, u"k", u"", true, 3, ""},
      {qvx_xmpp::kAttachmentVideo, u"", u"id", false, 0, ""},
      {qvx_xmpp::kAttachmentPicture, u"", u"id", true, 1, ".jpg"},
      {qvx_xmpp::kAttachmentPictureVariant12, u"k", u"", true, 5, ".png"},
      {qvx_xmpp::kAttachmentPictureVariant13, u"k", u"", true, 6, ".gif"},
      {qvx_xmpp::kAttachmentVoice, u"", u"", false, 0, ""},
      {qvx_xmpp::kAttachmentFile, u"k", u"", true, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    sink_.received.clear();
    IMMessageParam r = FromPeer();
    r.attachmentKind = c.kind;
    r.attachmentKey = c.key;
    r.attachmentFileId = c.fileId;
    // The same name goes with every kind, so the endings .jpg, .png and .gif below come from the
    // kind and not from the sender's file name.
    r.attachmentName = u"n.bin";
    EXPECT_EQ(session_->OnIMMessage(r), c.ok ? 0 : 1);
    if (!c.ok) {
      EXPECT_TRUE(sink_.received.empty());
      continue;
    }
    ASSERT_EQ(sink_.received.size(), 1u);
    EXPECT_EQ(sink_.last()->GetContentType(), c.type);
    ns_kelu_messager::IKeluFile* file = sink_.received[0].file.get();
    ASSERT_NE(file, nullptr);
    // The file is tied to the message by the message's id, not by the attachment's own file id.
    EXPECT_EQ(U8(file->GetMessageFileId()), "m-1");
    const std::string path = U8(file->GetLocalPath());
    if (c.kind != qvx_xmpp::kAttachmentFile) {
      // rfind from position 0 only finds a match at the very start, so this checks that the path
      // lies in the peer's folder.
      EXPECT_EQ(path.rfind("/data/peer@kelu.example/", 0), 0u) << path;
      // An empty expected ending compares two empty strings, so for a video only the folder is
      // checked.
      EXPECT_EQ(path.substr(path.size() - std::string(c.ending).size()), c.ending);
    }
  }
  IMMessageParam gif = FromPeer();
  gif.attachmentKind = qvx_xmpp::kAttachmentFile;
  gif.attachmentKey = u"k";
  // A file attachment with a gif id becomes type 12 instead of 10, and its gif details are
  // reported separately.
  gif.giphy.gifId = u"g1";
  sink_.received.clear();
  session_->OnIMMessage(gif);
  EXPECT_EQ(sink_.CountOf("OnGiphyInfoReceived"), 1);
  EXPECT_EQ(sink_.last()->GetContentType(), 12);
}

TEST_F(SessionTest, PathsFromWireIdsStayInsideTheFolder) {
  // These ids would climb out of the data folder, add a level to it or name no folder at all. Both
  // path makers answer with an empty string, which callers must take as a refusal.
  for (const char16_t* bad : {u"../../etc", u"a/b", u"..", u""}) {
    EXPECT_TRUE(session_->MakeUniqueFilePath(bad, 1, u"").IsEmpty()) << U8(bad);
    EXPECT_TRUE(session_->MakeUniqueFilePathWithExt(bad, u"txt", 0).IsEmpty()) << U8(bad);
  }
  // The file name is checked as well as the id; a good peer does not make up for a bad name.
  EXPECT_TRUE(session_->MakeUniqueFilePath(kPeer, 100, u"../x").IsEmpty());
  const std::string ok = U8(session_->MakeUniqueFilePath(kPeer, 100, u"doc.pdf"));
  EXPECT_EQ(ok.rfind("/data/peer@kelu.example/", 0), 0u);
  // "_doc.pdf" is 8 characters long. The given name is kept at the end, behind a part made by the
  // session.
  EXPECT_EQ(ok.substr(ok.size() - 8), "_doc.pdf");
}

TEST_F(SessionTest, HistoryRecordsAreStoredOrReportedSkipped) {
  IMMessageParam r = FromPeer();
  r.historyBatch.code = qvx_xmpp::HistoryBatchParam::kHistory;
  EXPECT_EQ(session_->OnIMMessage(r), 0);
  EXPECT_EQ(sink_.CountOf("OnHistoryMessageReceived"), 1);
  EXPECT_EQ(U8(sink_.last()->GetSenderJid()), "peer@kelu.example");

  // With a payload set, the history record is reported as skipped instead of stored.
  r.invitation.kind = 1;
  session_->OnIMMessage(r);
  EXPECT_EQ(sink_.CountOf("OnHistoryMessageSkipped"), 1);

  // The record is used again, so the payload must be cleared first; otherwise the id check below
  // would be tested on an invitation.
  r.invitation.kind = 0;
  r.messageId = u"nodash";
  session_->OnIMMessage(r);
  EXPECT_EQ(sink_.CountOf("OnHistoryMessageSkipped"), 1) << "an id without '-' is ignored silently";
  EXPECT_EQ(sink_.CountOf("OnHistoryMessageReceived"), 1);

  // The user's own history record needs realTo or another recipient to name the chat. With the
  // user at both ends it returns 1.
  IMMessageParam mine = FromPeer();
  mine.historyBatch.code = qvx_xmpp::HistoryBatchParam::kHistory;
  mine.from = kMe;
  mine.to = kMe;
  EXPECT_EQ(session_->OnIMMessage(mine), 1) << "no peer to file it under";
}

}  // namespace
}  // namespace mm_xmpp_receive_test
}  // namespace chat_transport_test
