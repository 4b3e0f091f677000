/*
 * Builds message records and raw stanza texts for the codec tests, and compares records after a
 * round trip. A test takes BaseRecord, lets one PayloadCase change it, and turns it into text with
 * Encoded; a decoded record can then be checked against the first with ExpectSameCarriedFields.
 * Nested and ManyAttributes skip the records and write XML directly, for tests of the codec's
 * limits. The builders return new values and share no state, so a test may change what it gets.
 * Everything here is inline because several test files can include this header in one program.
 */
#pragma once
// Sample message records for the codec tests: every carried field set, one builder per payload kind.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvx_xmpp/im_message_param.h"
#include "qvx_xmpp/stanza_codec.h"
#include "xml_check.h"

namespace xmpp_test {

// The record's stanza; fails the test when it does not encode or is not well-formed XML 1.0 to a
// second parser.
inline std::string Encoded(const qvx_xmpp::IMMessageParam& m) {
  std::string stanza;
  // These checks are EXPECTs because ASSERT returns without a value and would not compile in a
  // function that returns a string. After a failure the caller therefore goes on with whatever
  // text was written.
  EXPECT_EQ(qvx_xmpp::StanzaCodec::Encode(m, &stanza), qvx_xmpp::StanzaError::kNone);
  EXPECT_EQ(hux_test::XmlWellFormedError(stanza), "") << stanza;
  return stanza;
}

// Texts that stress the wire: markup characters, entity look-alikes, white space, non-BMP characters.
inline const Hux::CStringW kTrickyText = u"<b>&amp; \"q\" 'a' &#x41; &#x26; ]]> --> \U0001F600 \u00E9 \t\r\n end";

// A message whose root holds `depth` elements nested inside it.
inline std::string Nested(int depth, const std::string& open = "<a>", const std::string& close = "</a>") {
  // The root is not counted in depth: Nested(2) is "<message><a><a></a></a></message>", three
  // levels in all. A caller that passes its own opening tag must pass the matching closing tag
  // too.
  std::string s = "<message>";
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s + "</message>";
}

// A message whose body carries `count` attributes.
inline std::string ManyAttributes(int count) {
  std::string s = "<message><body";
  // The names a0, a1 and so on differ because XML forbids repeating an attribute in one element,
  // and a repeat would be refused for that reason instead of for the count. Each value is itself
  // an equals sign, so counting those signs would give twice the number of attributes.
  for (int i = 0; i < count; ++i) s += " a" + std::to_string(i) + "=\"=\"";
  return s + "/></message>";
}

// Fills the fields that the payload cases share. Most payload groups stay at their defaults here,
// so that each case adds its own and a payload that turns up unasked shows in the comparison.
inline qvx_xmpp::IMMessageParam BaseRecord() {
  qvx_xmpp::IMMessageParam m;
  m.type = qvx_xmpp::kMessageTypeChat;
  m.from = u"ann@kelu.example/KeluChat_pc";
  m.sessionJid = u"team@rooms.kelu.example";
  m.to = u"bob@kelu.example";
  m.body = kTrickyText;
  m.outgoingMark = 1;
  m.stampText = u"1700000000";
  m.subType = 7;
  // The value is not round, so a wire form that dropped its low digits would come back as a
  // different time.
  m.time = Hux::Time::FromInternalValue(13350000000123456LL);
  m.senderEmail = u"ann@example.com";
  m.senderName = u"Ann \U0001F431 O'Neil & <Co>";
  m.senderScreenName = u"ann";
  m.senderResource = u"KeluChat_pc";
  m.receiverEmail = u"bob@example.com";
  m.attachmentKind = 5;
  m.attachmentDuration = u"12";
  m.attachmentKey = u"key/1?x=1&y=2";
  m.attachmentFileId = u"file-1";
  m.attachmentSize = u"4096";
  m.attachmentName = u"report \"final\".pdf";
  m.receiptRequested = 0;
  m.historyIq = u"hq-1";
  m.flagBit4 = 1;
  // Negative and beyond 32 bits, whose lowest value is -2147483648, so both the sign and the width
  // have to survive.
  m.xmppValue = -9000000000LL;
  m.flagWord = 1;
  m.messageId = u"1A2B-3C";
  m.serverTimeText = u"1700000000123";
  m.serverTimeValue = u"1699999999000";
  m.realTo = u"carl@kelu.example";
  m.mentionList = {u"bob@kelu.example", u"carl@kelu.example"};
  m.commandKind = 3;
  m.typeCode = 35;
  m.commandNamespace = u"kelu:imcmd";
  m.fallbackBody = u"You have received an encrypted message.";
  // The second item is all zeros and one empty text apart from its last member. It must still come
  // back as an item, with its text in the last place.
  m.extensionItems = {{1, -2, 3, 4, u"x", u"y \U00010348"}, {0, 0, 0, 0, u"", u"z"}};
  m.noticeText[0] = u"n0";
  m.noticeText[1] = u"bob@kelu.example";
  m.noticeText[2] = u"n2 <&>";
  m.messageExtra.text = u"%s shared";
  // The empty entry counts too: if it were dropped on the wire, the lists would differ in length.
  m.messageExtra.list = {u"Ann", u""};
  return m;
}

// The fill function changes a record in place, on top of what it already holds. It may also
// overwrite or clear base fields, as the batch case does, so a record should serve one case only.
struct PayloadCase {
  const char* name;
  std::function<void(qvx_xmpp::IMMessageParam&)> fill;
};

// The first case leaves the base record as it is, and the last two change nothing but its type.
// The others set one payload each.
inline std::vector<PayloadCase> PayloadCases() {
  using qvx_xmpp::IMMessageParam;
  return {
      {"plain", [](IMMessageParam&) {}},
      {"gif",
       [](IMMessageParam& m) {
         m.giphy.gifId = u"gif1";
         m.giphy.secondText = u"cat";
         m.giphy.tags = u"cat,funny";
         m.giphy.renditions[0] = {u"https://g.example/1.gif?a=1&b=2", "1024"};
         // Slot 1 is left unset between the two filled ones, so a codec that numbered renditions
         // in order of arrival would bring this one back in the wrong slot. The number in the text
         // is also too large for 32 bits.
         m.giphy.renditions[2] = {u"https://g.example/3.gif", "99999999999"};
       }},
      {"e2e action",
       [](IMMessageParam& m) {
         m.e2e.header.texts[0] = u"h0";
         // Only the first and the eighth text are set, so each must keep its own index on the
         // wire.
         m.e2e.header.texts[7] = u"h7 <>";
         m.e2e.action.subKind = 9;
         m.e2e.action.value = 4;
         m.e2e.action.text1 = "ciphertext+/=";
         // The two bytes are the UTF-8 form of U+00E9 in a narrow string. They must pass as one
         // character; encoding each byte by itself would give two.
         m.e2e.action.text2 = "\xC3\xA9";
         m.e2e.action.quad.time = Hux::Time::FromTimeT(1700000000);
         m.e2e.action.quad.text4 = "q4";
         m.e2e.action.wideText = u"w \U0001F600";
         m.e2e.action.value2 = -1;
       }},
      {"e2e content",
       [](IMMessageParam& m) {
         m.e2e.kind = 1;
         m.e2e.content.contentKind = 20;
         // The empty middle part has to hold its place, or "f" would move up into it.
         m.e2e.content.triples = {{"a", "b", "c"}, {"d", "", "f"}};
         m.e2e.content.text1 = "t1";
         m.e2e.content.text2 = "t2";
         m.e2e.content.triple = {"x", "y", "z"};
         m.e2e.content.pairText1 = "p1";
         m.e2e.content.pairText2 = "p2";
         m.e2e.content.pairValue = 8;
         m.e2e.content.extraTriple = {"e", "", ""};
       }},
      {"invitation", [](IMMessageParam& m) { m.invitation = {2, "n1", "n2 & more", u"Topic <weekly>", u"w2", 5}; }},
      {"subscription notice",
       [](IMMessageParam& m) {
         m.subscriptionNotice = {3, u"ann@kelu.example"};
       }},
      {"server push",
       [](IMMessageParam& m) {
         // The text is JSON with quotes and angle brackets, so it needs escaping in XML and must
         // come back as the same JSON.
         m.serverPush = {4, u"policy", u"{\"a\":\"<b>\"}"};
       }},
      {"file notice",
       [](IMMessageParam& m) {
         m.fileNotice.kind = 2;
         m.fileNotice.value1 = 1;
         m.fileNotice.value2 = 2;
         m.fileNotice.text1 = u"t1";
         m.fileNotice.fileId = u"web-file-9";
         m.fileNotice.text3 = u"t3";
         // Two lists in one payload, each with two entries, which must not run together.
         m.fileNotice.items = {u"i1", u"i2"};
         m.fileNotice.jids = {u"a@x", u"b@x"};
       }},
      {"typed notice",
       [](IMMessageParam& m) {
         // The number is zero while the text is set, so a codec that took zero to mean no notice
         // would lose the text.
         m.typedNotice = {0, u"joined \U0001F44B"};
       }},
      {"link record",
       [](IMMessageParam& m) {
         m.linkRecord = {1, "{\"url\":\"https://x.example/?a&b\"}"};
       }},
      {"link url", [](IMMessageParam& m) { m.linkPreviewUrl = u"https://x.example/a?b=1&c=<2>"; }},
      {"update reference",
       [](IMMessageParam& m) {
         m.updateReference.texts[0] = u"bob@kelu.example";
         // The texts between the first and this one stay empty, which again tests that positions
         // are kept.
         m.updateReference.texts[5] = u"msg-5";
         m.updateReference.texts[6] = u"1700000000123";
       }},
      {"message update",
       [](IMMessageParam& m) {
         m.extensionUpdate.messageId = u"msg-7";
         m.extensionUpdate.newText = u"edited <text> & more \U0001F600";
         // The update has extension items and mentions of its own beside those of the base record,
         // and the two sets must not mix.
         m.extensionUpdate.extensionItems = {{5, 6, 7, 8, u"a", u"b"}};
         m.extensionUpdate.mentions = {u"c@x"};
         m.extensionUpdate.sessionId = u"team@rooms";
         m.extensionUpdate.senderJid = u"ann@x";
         m.extensionUpdate.senderResource = u"r";
         m.extensionUpdate.text11 = u"t11";
       }},
      {"batch",
       [](IMMessageParam& m) {
         m.type = qvx_xmpp::kMessageTypeRoom;
         // The second item's negative number checks that the sign is kept.
         m.batchItems = {{u"first", u"Ann", u"ann@x", 1700000000}, {u"second <2>", u"Bob", u"bob@x", -5}};
         m.mentionList.clear();  // the items alone among the repeated children
         m.extensionItems.clear();
       }},
      {"answer",
       [](IMMessageParam& m) {
         m.answerJid = u"bob@x";
         m.answer = u"accept";
       }},
      {"history envelope",
       [](IMMessageParam& m) {
         m.historyBatch.code = qvx_xmpp::HistoryBatchParam::kHistory;
         m.historyBatch.messageId = "1A2B-3C";
         // The quotes inside the value have to be escaped if it travels as an attribute.
         m.historyBatch.requestId = "req \"7\"";
         m.historyBatch.requestType = 3;
         // This is minus 2 to the power 62, which a 32-bit reading could not hold.
         m.historyBatch.requestOption = -4611686018427387904LL;
         m.historyBatch.lastInBatch = 1;
       }},
      {"error type", [](IMMessageParam& m) { m.type = qvx_xmpp::kMessageTypeError; }},
      {"unset type", [](IMMessageParam& m) { m.type = qvx_xmpp::kMessageTypeUnset; }},
  };
}

// Every field the codec carries (reserved fields are not carried).
inline void ExpectSameCarriedFields(const qvx_xmpp::IMMessageParam& a, const qvx_xmpp::IMMessageParam& b) {
  // Fields are compared one at a time, so a failure names the field and the rest are still
  // checked. A field newly carried by the codec has to be added here, or its loss goes unnoticed.
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.sessionJid, b.sessionJid);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.outgoingMark, b.outgoingMark);
  EXPECT_EQ(a.stampText, b.stampText);
  EXPECT_EQ(a.subType, b.subType);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.senderEmail, b.senderEmail);
  EXPECT_EQ(a.senderName, b.senderName);
  EXPECT_EQ(a.senderScreenName, b.senderScreenName);
  EXPECT_EQ(a.senderResource, b.senderResource);
  EXPECT_EQ(a.receiverEmail, b.receiverEmail);
  EXPECT_EQ(a.attachmentKind, b.attachmentKind);
  EXPECT_EQ(a.attachmentDuration, b.attachmentDuration);
  EXPECT_EQ(a.attachmentKey, b.attachmentKey);
  EXPECT_EQ(a.attachmentFileId, b.attachmentFileId);
  EXPECT_EQ(a.attachmentSize, b.attachmentSize);
  EXPECT_EQ(a.attachmentName, b.attachmentName);
  EXPECT_EQ(a.receiptRequested, b.receiptRequested);
  EXPECT_EQ(a.historyIq, b.historyIq);
  EXPECT_EQ(a.flagBit4, b.flagBit4);
  EXPECT_EQ(a.xmppValue, b.xmppValue);
  EXPECT_EQ(a.flagWord, b.flagWord);
  EXPECT_EQ(a.messageId, b.messageId);
  EXPECT_EQ(a.serverTimeText, b.serverTimeText);
  EXPECT_EQ(a.serverTimeValue, b.serverTimeValue);
  EXPECT_EQ(a.realTo, b.realTo);
  EXPECT_EQ(a.mentionList, b.mentionList);
  EXPECT_EQ(a.commandKind, b.commandKind);
  EXPECT_EQ(a.typeCode, b.typeCode);
  EXPECT_EQ(a.commandNamespace, b.commandNamespace);
  EXPECT_EQ(a.fallbackBody, b.fallbackBody);
  EXPECT_EQ(a.answerJid, b.answerJid);
  EXPECT_EQ(a.answer, b.answer);
  // The payload structs are compared through their own equality, so a failure tells which payload
  // differs but not which member.
  EXPECT_TRUE(a.giphy == b.giphy);
  EXPECT_TRUE(a.batchItems == b.batchItems);
  EXPECT_TRUE(a.extensionItems == b.extensionItems);
  EXPECT_TRUE(a.e2e == b.e2e);
  EXPECT_TRUE(a.invitation == b.invitation);
  EXPECT_TRUE(a.subscriptionNotice == b.subscriptionNotice);
  EXPECT_TRUE(a.serverPush == b.serverPush);
  EXPECT_TRUE(a.fileNotice == b.fileNotice);
  EXPECT_TRUE(a.typedNotice == b.typedNotice);
  EXPECT_TRUE(a.linkRecord == b.linkRecord);
  EXPECT_EQ(a.linkPreviewUrl, b.linkPreviewUrl);
  EXPECT_TRUE(a.updateReference == b.updateReference);
  EXPECT_TRUE(a.extensionUpdate == b.extensionUpdate);
  EXPECT_TRUE(a.historyBatch == b.historyBatch);
  // Compared by element, because comparing two built-in arrays directly would compare their
  // addresses.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.noticeText[i], b.noticeText[i]);
  EXPECT_TRUE(a.messageExtra == b.messageExtra);
}

}  // namespace xmpp_test
