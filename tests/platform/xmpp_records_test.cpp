/*
 * Pins down what the XMPP records hold when freshly made and when their predicates accept a
 * payload. The starting values matter because the predicates build on them: a new message must not
 * look as if it carried a notice, an invitation or a history mark. Most of the rules are checked
 * from one table, in which each case changes a fresh IMMessageParam and names the expected answer
 * of one predicate. Copies of room records and the small string helpers are checked separately.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/session_records.h"

namespace qvx_xmpp {
namespace {

// Code that fills only some fields relies on these values for the rest. Changing one of them can
// make a plain message pass for another kind.
TEST(XmppRecordsTest, MessageRecordStartsWithItsInitialValues) {
  IMMessageParam m;
  EXPECT_EQ(m.type, 32);  // neither chat, error nor room until someone sets it
  EXPECT_FALSE(m.IsRoom());
  EXPECT_EQ(m.attachmentKind, 16);
  EXPECT_EQ(m.receiptRequested, 1);
  // Several codes start as -1 rather than 0 because 0 is a real value: the validity table accepts
  // a file notice, a typed notice and a link record with code 0.
  EXPECT_EQ(m.commandKind, -1);
  EXPECT_EQ(m.serverPush.code, -1);
  EXPECT_EQ(m.fileNotice.kind, -1);
  EXPECT_EQ(m.typedNotice.code, -1);
  EXPECT_EQ(m.linkRecord.code, -1);
  EXPECT_EQ(m.historyBatch.code, HistoryBatchParam::kLive);
  EXPECT_FALSE(m.IsHistory());
  EXPECT_EQ(m.e2e.kind, 0);
  // Sub-kind 0 means that there is no action, so a fresh record with e2e kind 0 is not valid.
  EXPECT_EQ(m.e2e.action.subKind, 0);
  EXPECT_EQ(m.invitation.kind, 0);
  // Here 0 is the unset value, unlike the notices whose code starts as -1.
  EXPECT_EQ(m.subscriptionNotice.code, 0);
  EXPECT_EQ(m.outgoingMark, 0);
  EXPECT_EQ(m.typeCode, 0);
  EXPECT_EQ(m.xmppValue, 0);
  EXPECT_EQ(m.flagWord, 0);
  EXPECT_EQ(m.time.ToTimeT(), 0);
  EXPECT_TRUE(m.from.IsEmpty() && m.body.IsEmpty() && m.messageId.IsEmpty() && m.linkPreviewUrl.IsEmpty());
  EXPECT_TRUE(m.mentionList.empty() && m.batchItems.empty() && m.extensionItems.empty());
  EXPECT_TRUE(m.reservedList1100.empty() && m.reservedList1196.empty());

  // A fresh record carries no valid payload: it is an ordinary chat message.
  EXPECT_FALSE(m.giphy.HasText());
  EXPECT_FALSE(m.e2e.IsValid());
  EXPECT_FALSE(m.invitation.IsPresent());
  EXPECT_FALSE(m.subscriptionNotice.IsValid());
  // This predicate looks at the string, so it would be false whatever the code held.
  EXPECT_FALSE(m.serverPush.HasSecondString());
  EXPECT_FALSE(m.fileNotice.IsValid());
  EXPECT_FALSE(m.typedNotice.IsValid());
  EXPECT_FALSE(m.linkRecord.IsValid());
  EXPECT_FALSE(m.updateReference.IsComplete());
  EXPECT_FALSE(m.extensionUpdate.IsValid());
  EXPECT_FALSE(m.HasBatch());
  EXPECT_FALSE(m.HasAnswer());
}

// Covers the records exchanged around login, rooms, presence and private storage, including what
// the longer LoginParam constructor sets and what it leaves at the default.
TEST(XmppRecordsTest, SessionRecordsStartWithTheirInitialValues) {
  LoginParam login;
  EXPECT_EQ(login.port, 0);
  EXPECT_EQ(login.clientCode, 0);
  EXPECT_EQ(login.loginFlag, 0);
  EXPECT_EQ(login.resourceConflict, 0);
  EXPECT_EQ(login.reservedFlag, 0);
  EXPECT_TRUE(login.host.IsEmpty() && login.groupNames.IsEmpty() && login.reservedText.empty());

  // The constructor takes no presence, so that stays 0 until SetResourcePart sets it to 3 below.
  LoginParam second(u"chat.example", 443, u"ann@example", u"pw", 7415);
  EXPECT_EQ(second.host, u"chat.example");
  EXPECT_EQ(second.port, 443);
  EXPECT_EQ(second.clientCode, 7415);
  EXPECT_EQ(second.presence, 0);
  second.SetResourcePart(u"KeluChat_pc", 9, 3, u"here");
  EXPECT_EQ(second.resource, u"KeluChat_pc");
  EXPECT_EQ(second.reservedValue, 9);
  EXPECT_EQ(second.presence, 3);
  EXPECT_EQ(second.statusText, u"here");

  RoomMemberParam member;
  // The starting role 50 counts as neither owner nor special.
  EXPECT_EQ(member.role, 50);
  EXPECT_FALSE(member.IsOwner());
  EXPECT_FALSE(member.IsSpecial());
  EXPECT_EQ(member.newMember, 0);
  EXPECT_EQ(member.removed, 0);

  RoomInfoParam info;
  EXPECT_EQ(info.resultCode, 0);
  EXPECT_EQ(info.room.options, 0);
  EXPECT_TRUE(info.members.empty());

  BuddyPresenceRecord presence;
  EXPECT_EQ(presence.value, 0);
  // The second value starts as -1, while the first starts as 0.
  EXPECT_EQ(presence.value2, -1);

  PrivateStoreRequest ps;
  EXPECT_EQ(ps.kind, -1);
  EXPECT_EQ(ps.count, 0);

  EXPECT_EQ(RosterItemParam{}.value, 0);
  EXPECT_EQ(GiphyTriplet{}.size, 0);
}

TEST(XmppRecordsTest, RoomItemCopyCarriesTheReservedFields) {
  RoomItemParam a;
  a.name = u"Team";
  a.roomJid = u"team@rooms";
  a.version = u"-1";
  // Needs more than 32 bits, so a copy through a narrower type would show up as a difference.
  a.options = 0x1234567890LL;
  a.reservedValue = -77;
  a.reservedText = u"last";
  RoomItemParam b;
  b.Assign(a);
  EXPECT_EQ(b, a);
  // Checked on their own, so that the test does not depend on operator== comparing the reserved
  // fields.
  EXPECT_EQ(b.reservedValue, -77);
  EXPECT_EQ(b.reservedText, u"last");

  RoomInfoParam info;
  info.room = a;
  // The getters read from the nested room record, so assigning that record is enough.
  EXPECT_EQ(info.GetRoomJid(), u"team@rooms");
  EXPECT_EQ(info.GetRoomName(), u"Team");
}

// Every validity predicate, with the case just short of valid and the valid one.
TEST(XmppRecordsTest, ValidityPredicates) {
  // One row of the table: fill changes a fresh record, test asks one predicate, and name
  // identifies the row when it fails. The callbacks are std::function so that lambdas with and
  // without captures fit the same field.
  struct Case {
    const char* name;
    std::function<void(IMMessageParam&)> fill;
    std::function<bool(const IMMessageParam&)> test;
    bool expected;
  };
  // Builds a complete payload of content kind 20: at least one triple with all three strings, and
  // both texts. The failing cases below start from it and spoil one part each.
  auto kind20 = [](IMMessageParam& m) {
    m.e2e.kind = 1;
    m.e2e.content.contentKind = 20;
    m.e2e.content.triples.push_back({"a", "b", "c"});
    m.e2e.content.text1 = "x";
    m.e2e.content.text2 = "y";
  };
  auto isValid = [](const IMMessageParam& m) { return m.e2e.IsValid(); };
  // Rows mention only the fields they need and lean on the starting values for the others. "file
  // notice kind -1", for example, sets just the id and fails because the kind is still -1.
  const Case cases[] = {
      {"gif id", [](IMMessageParam& m) { m.giphy.gifId = u"g1"; },
       [](const IMMessageParam& m) { return m.giphy.HasText(); }, true},
      {"gif without id", [](IMMessageParam& m) { m.giphy.tags = u"a,b"; },
       [](const IMMessageParam& m) { return m.giphy.HasText(); }, false},
      {"action sub-kind", [](IMMessageParam& m) { m.e2e.action.subKind = 3; }, isValid, true},
      {"action without sub-kind", [](IMMessageParam& m) { m.e2e.action.value = 3; }, isValid, false},
      {"content kind 20", kind20, isValid, true},
      {"content kind 20, empty triple string",
       [&](IMMessageParam& m) {
         // Must come first: triples[0] exists only after kind20 has added it.
         kind20(m);
         // One empty string in a triple makes the whole payload invalid.
         m.e2e.content.triples[0].third = "";
       },
       isValid, false},
      {"content kind 20, no triples",
       [&](IMMessageParam& m) {
         kind20(m);
         // Both texts are still set, so the failure comes from the empty list alone.
         m.e2e.content.triples.clear();
       },
       isValid, false},
      {"content kind 20, empty text",
       [&](IMMessageParam& m) {
         kind20(m);
         // The first text is still "x", which is not enough: both are needed.
         m.e2e.content.text2 = "";
       },
       isValid, false},
      {"content kind 21",
       [](IMMessageParam& m) {
         // Kind 1 makes the predicates read the content part; with the starting kind 0 they read
         // the action part.
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 21;
         // Kind 21 needs the first two strings of its single triple; the third may be empty.
         m.e2e.content.triple = {"a", "b", ""};
       },
       isValid, true},
      {"content kind 21, one string",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 21;
         // A filled third string does not make up for the empty second one.
         m.e2e.content.triple = {"a", "", "c"};
       },
       isValid, false},
      {"content kind 22",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 22;
         // Kind 22 has its own pair of texts and needs both.
         m.e2e.content.pairText1 = "a";
         m.e2e.content.pairText2 = "b";
       },
       isValid, true},
      {"content kind 22, one string",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 22;
         m.e2e.content.pairText1 = "a";
       },
       isValid, false},
      {"content kind 23",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 23;
         // Kind 23 needs the first string of the extra triple as well as text1 and text2; its
         // other two strings are empty here.
         m.e2e.content.extraTriple.first = "e";
         m.e2e.content.text1 = "a";
         m.e2e.content.text2 = "b";
       },
       isValid, true},
      {"content kind 23, no extra",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 23;
         // Both texts without the extra string are not enough.
         m.e2e.content.text1 = "a";
         m.e2e.content.text2 = "b";
       },
       isValid, false},
      {"content kind 24",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         // The same two texts do not make a payload of kind 24 valid.
         m.e2e.content.contentKind = 24;
         m.e2e.content.text1 = "a";
         m.e2e.content.text2 = "b";
       },
       isValid, false},
      {"carries chat: action 5", [](IMMessageParam& m) { m.e2e.action.subKind = 5; },
       [](const IMMessageParam& m) { return m.e2e.CarriesChatMessage(); }, true},
      {"carries chat: action 4", [](IMMessageParam& m) { m.e2e.action.subKind = 4; },
       [](const IMMessageParam& m) { return m.e2e.CarriesChatMessage(); }, false},
      {"carries chat: content 23",
       [](IMMessageParam& m) {
         // No strings are set: this predicate goes by the kind and does not ask whether the
         // payload is complete.
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 23;
       },
       [](const IMMessageParam& m) { return m.e2e.CarriesChatMessage(); }, true},
      {"carries chat: content 21",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         // Kind 21 can be valid content and still carry no chat message.
         m.e2e.content.contentKind = 21;
       },
       [](const IMMessageParam& m) { return m.e2e.CarriesChatMessage(); }, false},
      {"sub-kind 9", [](IMMessageParam& m) { m.e2e.action.subKind = 9; },
       [](const IMMessageParam& m) { return m.e2e.IsSubKind9(); }, true},
      {"sub-kind 9 on content",
       [](IMMessageParam& m) {
         // With kind 1 the record is content, so the sub-kind 9 left in the action part must not
         // count.
         m.e2e.kind = 1;
         m.e2e.action.subKind = 9;
       },
       [](const IMMessageParam& m) { return m.e2e.IsSubKind9(); }, false},
      {"late action 7", [](IMMessageParam& m) { m.e2e.action.subKind = 7; },
       [](const IMMessageParam& m) { return m.e2e.IsContentOrLateAction(); }, true},
      {"late action 6", [](IMMessageParam& m) { m.e2e.action.subKind = 6; },
       [](const IMMessageParam& m) { return m.e2e.IsContentOrLateAction(); }, false},
      {"content kind set", [](IMMessageParam& m) { m.e2e.content.contentKind = 22; },
       [](const IMMessageParam& m) { return m.e2e.HasContentKind(); }, true},
      {"invitation kind", [](IMMessageParam& m) { m.invitation.kind = 4; },
       [](const IMMessageParam& m) { return m.invitation.IsPresent(); }, true},
      {"subscription code", [](IMMessageParam& m) { m.subscriptionNotice.code = 3; },
       [](const IMMessageParam& m) { return m.subscriptionNotice.IsValid(); }, true},
      {"subscription jid only", [](IMMessageParam& m) { m.subscriptionNotice.jid = u"a@b"; },
       [](const IMMessageParam& m) { return m.subscriptionNotice.IsValid(); }, false},
      {"push body", [](IMMessageParam& m) { m.serverPush.second = u"{}"; },
       [](const IMMessageParam& m) { return m.serverPush.HasSecondString(); }, true},
      {"push type only",
       [](IMMessageParam& m) {
         // A code and a first string are present, but only the second string counts.
         m.serverPush.code = 1;
         m.serverPush.first = u"t";
       },
       [](const IMMessageParam& m) { return m.serverPush.HasSecondString(); }, false},
      {"file notice",
       [](IMMessageParam& m) {
         // 0 is a valid kind here, since -1 stands for unset.
         m.fileNotice.kind = 0;
         m.fileNotice.fileId = u"f";
       },
       [](const IMMessageParam& m) { return m.fileNotice.IsValid(); }, true},
      {"file notice kind -1", [](IMMessageParam& m) { m.fileNotice.fileId = u"f"; },
       [](const IMMessageParam& m) { return m.fileNotice.IsValid(); }, false},
      {"file notice without id",
       [](IMMessageParam& m) {
         m.fileNotice.kind = 2;
         // The text does not stand in for the missing file id.
         m.fileNotice.text1 = u"x";
       },
       [](const IMMessageParam& m) { return m.fileNotice.IsValid(); }, false},
      {"typed notice",
       [](IMMessageParam& m) {
         // Code 0 counts as set. The two failing cases after it leave out the code and then the
         // text, so both parts are needed.
         m.typedNotice = {0, u"t"};
       },
       [](const IMMessageParam& m) { return m.typedNotice.IsValid(); }, true},
      {"typed notice code -1", [](IMMessageParam& m) { m.typedNotice.text = u"t"; },
       [](const IMMessageParam& m) { return m.typedNotice.IsValid(); }, false},
      {"typed notice empty", [](IMMessageParam& m) { m.typedNotice.code = 1; },
       [](const IMMessageParam& m) { return m.typedNotice.IsValid(); }, false},
      {"link record",
       [](IMMessageParam& m) {
         // Follows the same rule as the typed notice: a code other than -1 and a text.
         m.linkRecord = {0, "{}"};
       },
       [](const IMMessageParam& m) { return m.linkRecord.IsValid(); }, true},
      {"link record code -1", [](IMMessageParam& m) { m.linkRecord.text = "{}"; },
       [](const IMMessageParam& m) { return m.linkRecord.IsValid(); }, false},
      {"reference complete",
       [](IMMessageParam& m) {
         // Entries 5 and 6 are the ones that complete a reference; the others may stay empty.
         m.updateReference.texts[5] = u"id";
         m.updateReference.texts[6] = u"1";
       },
       [](const IMMessageParam& m) { return m.updateReference.IsComplete(); }, true},
      {"reference without time",
       [](IMMessageParam& m) {
         m.updateReference.texts[5] = u"id";
         // Entry 0 does not replace the missing entry 6.
         m.updateReference.texts[0] = u"s";
       },
       [](const IMMessageParam& m) { return m.updateReference.IsComplete(); }, false},
      {"extension update",
       [](IMMessageParam& m) {
         // Both the message id and the new text are required; the next case has the id alone and
         // fails.
         m.extensionUpdate.messageId = u"id";
         m.extensionUpdate.newText = u"t";
       },
       [](const IMMessageParam& m) { return m.extensionUpdate.IsValid(); }, true},
      {"extension update without text", [](IMMessageParam& m) { m.extensionUpdate.messageId = u"id"; },
       [](const IMMessageParam& m) { return m.extensionUpdate.IsValid(); }, false},
      {"batch", [](IMMessageParam& m) { m.batchItems.push_back({}); },
       [](const IMMessageParam& m) { return m.HasBatch(); }, true},
      {"answer",
       [](IMMessageParam& m) {
         // An answer counts only together with the JID it belongs to.
         m.answerJid = u"a@b";
         m.answer = u"accept";
       },
       [](const IMMessageParam& m) { return m.HasAnswer(); }, true},
      {"answer without jid", [](IMMessageParam& m) { m.answer = u"accept"; },
       [](const IMMessageParam& m) { return m.HasAnswer(); }, false},
      {"history code 2", [](IMMessageParam& m) { m.historyBatch.code = 2; },
       [](const IMMessageParam& m) { return m.IsHistory(); }, true},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps the fields of one row from affecting the next.
    IMMessageParam m;
    c.fill(m);
    EXPECT_EQ(c.test(m), c.expected) << c.name;
  }
}

// The helpers accept a set of strings only if none of those tested is empty; a single empty one,
// first or last, is enough to fail.
TEST(XmppRecordsTest, SharedNarrowPredicates) {
  EXPECT_TRUE(HasTwoNarrowStrings("a", "b"));
  EXPECT_FALSE(HasTwoNarrowStrings("a", ""));
  EXPECT_TRUE(HasThreeNarrowStrings("a", "b", "c"));
  EXPECT_FALSE(HasThreeNarrowStrings("", "b", "c"));
  EXPECT_TRUE(HasNarrowText("a"));
  EXPECT_FALSE(HasText(u""));
}

}  // namespace
}  // namespace qvx_xmpp
