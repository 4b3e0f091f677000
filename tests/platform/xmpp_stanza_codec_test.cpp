/*
 * Checks the stanza codec from outside: records are encoded and decoded again, and handwritten
 * stanzas are decoded and compared with expected fields or error codes. The sample records, the
 * encode helper and the builders of nested or attribute-heavy stanzas come from the shared test
 * records header. The cases fall into four groups: round trips, text repair, reading rules for
 * foreign or repeated elements, and the limits checked by CheckBounds. The output record is often
 * filled with stale values first, because Decode has to reset it on success and on failure alike.
 * Limits are tried on both sides of the boundary, so a count that is off by one in either
 * direction shows up.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "qvx_xmpp/stanza_codec.h"
#include "xmpp_test_records.h"

namespace qvx_xmpp {
namespace {

// Two checks back each other up: the field comparison catches values lost in transit, and encoding
// the decoded record again must give the identical text, so the encoder's output is stable after
// one trip.
TEST(StanzaCodecTest, EveryPayloadKindRoundTrips) {
  for (const xmpp_test::PayloadCase& c : xmpp_test::PayloadCases()) {
    SCOPED_TRACE(c.name);
    IMMessageParam original = xmpp_test::BaseRecord();
    c.fill(original);
    const std::string stanza = xmpp_test::Encoded(original);
    IMMessageParam decoded;
    ASSERT_EQ(StanzaCodec::Decode(stanza, &decoded), StanzaError::kNone) << stanza;
    xmpp_test::ExpectSameCarriedFields(original, decoded);
    EXPECT_EQ(xmpp_test::Encoded(decoded), stanza);
  }
}

TEST(StanzaCodecTest, InitialRecordRoundTripsToInitialValues) {
  IMMessageParam original;
  IMMessageParam decoded;
  // Decoding an otherwise initial record must clear this text; without the stale value a decoder
  // that skips absent fields would pass unnoticed.
  decoded.body = u"stale";
  ASSERT_EQ(StanzaCodec::Decode(xmpp_test::Encoded(original), &decoded), StanzaError::kNone);
  xmpp_test::ExpectSameCarriedFields(original, decoded);
  // A record that differs from the initial one only where no stanza writes is reset too.
  IMMessageParam reused;
  reused.reserved1128 = u"stale";
  reused.e2e.header.texts[7] = u"stale";
  // This stanza carries no field at all, so whatever is still set afterwards was left over from
  // before the call.
  ASSERT_EQ(StanzaCodec::Decode("<message/>", &reused), StanzaError::kNone);
  EXPECT_TRUE(reused.reserved1128.IsEmpty());
  EXPECT_TRUE(reused.e2e.header.texts[7].IsEmpty());
}

// Bodies the parser would otherwise trim, condense or drop.
TEST(StanzaCodecTest, BodyWhiteSpaceAndSpecialCharactersSurvive) {
  const Hux::CStringW bodies[] = {
      u" ",
      u"   ",
      u"  two  spaces  ",
      u"\n",
      u"\t\r\n",
      u"\uFEFF",
      u"\uFEFF\uFEFF x",
      u"&#x41;",
      u"&",
      u"&amp;",
      u"a&",
      u"]]>",
      u"<![CDATA[x]]>",
      u"<!-- c -->",
      u"\U0001F600\U00010348",
      u"'\"",
      u"\u00A0nbsp",
  };
  for (const Hux::CStringW& body : bodies) {
    IMMessageParam m;
    m.body = body;
    // The same text goes through two channels, since the body is element text and the sender name
    // is the n attribute of a from element. XML parsers turn a raw tab or line break in an
    // attribute value into a space, so "\t\r\n" only comes back whole if it is written in another
    // form.
    m.senderName = body;
    IMMessageParam decoded;
    ASSERT_EQ(StanzaCodec::Decode(xmpp_test::Encoded(m), &decoded), StanzaError::kNone);
    EXPECT_EQ(decoded.body, body);
    EXPECT_EQ(decoded.senderName, body);
  }
}

// XML 1.0 has no place for them: replaced on the way out and on the way in.
TEST(StanzaCodecTest, ForbiddenCharactersBecomeReplacementCharacters) {
  IMMessageParam m;
  // The closing 0 ends the string and is not part of it. Tab and 0x7F are allowed in XML 1.0 and
  // must pass through, while 0x01, 0x1F, 0x0B, 0xFFFE and 0xFFFF are each replaced by one U+FFFD,
  // so nine units go in and nine come out.
  const char16_t controls[] = {u'a', 0x01, u'b', 0x1F, 0x0B, u'\t', 0xFFFE, 0xFFFF, 0x7F, 0};
  m.body = controls;
  m.senderName = controls;
  m.historyBatch.code = HistoryBatchParam::kHistory;
  m.historyBatch.requestId = "r\x02";
  IMMessageParam decoded;
  ASSERT_EQ(StanzaCodec::Decode(xmpp_test::Encoded(m), &decoded), StanzaError::kNone);
  EXPECT_EQ(decoded.body, u"a\uFFFDb\uFFFD\uFFFD\t\uFFFD\uFFFD\u007F");
  EXPECT_EQ(decoded.senderName, decoded.body);
  // The request id is a narrow string, so U+FFFD shows up here as its three UTF-8 bytes.
  EXPECT_EQ(decoded.historyBatch.requestId, "r\xEF\xBF\xBD");

  // From a peer that wrote them anyway, raw or as references.
  IMMessageParam in;
  // Raw bytes and references are mixed within one value, and each forbidden character has to give
  // exactly one replacement. In the id, byte 1, hex reference 2 and decimal reference 11 give
  // three; in the body, byte 3, the reference to FFFE and the raw UTF-8 form of U+FFFF give three
  // more before the z.
  ASSERT_EQ(StanzaCodec::Decode("<message id=\"x\x01&#x2;&#11;\"><body>\x03&#xFFFE;\xEF\xBF\xBFz</body>"
                                "<klext><from n=\"&#x1F;\"/></klext></message>",
                                &in),
            StanzaError::kNone);
  EXPECT_EQ(in.messageId, u"x\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(in.body, u"\uFFFD\uFFFD\uFFFDz");
  EXPECT_EQ(in.senderName, u"\uFFFD");
  // Once replaced on the way in, the characters must not come back on the way out, so the record
  // encodes to well-formed XML.
  EXPECT_EQ(hux_test::XmlWellFormedError(xmpp_test::Encoded(in)), "");
}

// Texts are scanned eight bytes at a time: what the scans look for counts wherever it sits in a word or
// in the tail after the last whole word.
TEST(StanzaCodecTest, TextScansSeeEveryByteOfLongTexts) {
  struct Case {
    std::string raw;
    std::u16string decoded;
  };
  // The third value is split into two literals because a hex escape swallows all hex digits that
  // follow it: joined, the letters b to f would become part of the escape.
  const Case fields[] = {
      {"abcdefgh\x01jklmnopq", u"abcdefgh\uFFFDjklmnopq"},  // control in a word
      {"abcdefghijklmnop\x1F", u"abcdefghijklmnop\uFFFD"},  // control in the tail
      {"\x01"
       "bcdefghijklmnopq",
       u"\uFFFDbcdefghijklmnopq"},                            // first byte
      {"abcdefgh\tjklmnop\x7F", u"abcdefgh\tjklmnop\x7F"},    // allowed below and at the top of ASCII
      {"abcdefg\xC3\xA9ijklmnop", u"abcdefg\u00E9ijklmnop"},  // a character across two words
  };
  for (const Case& c : fields) {
    IMMessageParam m;
    ASSERT_EQ(StanzaCodec::Decode("<message from=\"" + c.raw + "\"/>", &m), StanzaError::kNone) << c.raw;
    EXPECT_EQ(m.from.str(), c.decoded) << c.raw;
  }
  // A NUL byte is refused wherever it sits.
  const std::string padded = "<message from=\"abcdefghijklmnopqrstuvwx\"/>";
  // The stanza is 42 bytes long, five whole words and a tail of two, so moving the NUL over each
  // index covers all eight places in a word as well as the tail. It also lands on markup such as
  // the opening bracket, where the answer must still be bad text and not a syntax error.
  for (size_t at = 0; at < padded.size(); ++at) {
    std::string s = padded;
    s[at] = '\0';
    EXPECT_EQ(StanzaCodec::CheckBounds(s), StanzaError::kBadText) << at;
  }
}

// Stanzas parse one after another on one thread, whatever the one before left behind.
TEST(StanzaCodecTest, EachStanzaIsReadOnItsOwn) {
  // The order matters: a good stanza, two that break off with elements open, then a good one that
  // sets only the receiver. State kept from the broken ones would spoil the last.
  const std::string stanzas[] = {
      "<message from=\"a@x\"><body>one</body></message>",
      "<message><body>unclosed</message>",
      "<message from=\"b@x\"><body>two</body><body>",
      "<message to=\"c@x\"/><!-- after -->",
  };
  const StanzaError expected[] = {StanzaError::kNone, StanzaError::kNotXml, StanzaError::kNotXml, StanzaError::kNone};
  for (size_t i = 0; i < std::size(stanzas); ++i) {
    IMMessageParam m;
    EXPECT_EQ(StanzaCodec::Decode(stanzas[i], &m), expected[i]) << stanzas[i];
  }
  IMMessageParam last;
  // Neither sender nor body occurs in this stanza, so a value here could only come from an earlier
  // one.
  ASSERT_EQ(StanzaCodec::Decode(stanzas[3], &last), StanzaError::kNone);
  EXPECT_TRUE(last.from.IsEmpty());
  EXPECT_TRUE(last.body.IsEmpty());
  EXPECT_EQ(last.to, u"c@x");
  // A stanza larger than the kept buffer, then a small one.
  IMMessageParam big;
  const std::string long_body(100 * 1024, 'z');
  ASSERT_EQ(StanzaCodec::Decode("<message><body>" + long_body + "</body></message>", &big), StanzaError::kNone);
  EXPECT_EQ(big.body.GetLength(), 100 * 1024);
  IMMessageParam small;
  ASSERT_EQ(StanzaCodec::Decode(stanzas[0], &small), StanzaError::kNone);
  EXPECT_EQ(small.body, u"one");
}

TEST(StanzaCodecTest, EncodeOverTheDecodersBoundFails) {
  IMMessageParam m;
  // Each < is written as &lt; so 70000 characters grow to 280000 bytes. The bound therefore has to
  // be applied to the escaped text, not to the length of the body.
  m.body = Hux::CStringW(std::u16string(70000, u'<'));  // 4 bytes each once escaped
  std::string stanza = "stale";
  EXPECT_EQ(StanzaCodec::Encode(m, &stanza), StanzaError::kTooLarge);
  // A failed encode leaves an empty string, so a caller that overlooks the error holds neither the
  // old text nor half a stanza.
  EXPECT_TRUE(stanza.empty());

  // Just inside the bound still goes out, and the receiver takes it.
  m.body = Hux::CStringW(std::u16string(StanzaCodec::kMaxStanzaBytes / 4 - 100, u'<'));
  IMMessageParam decoded;
  ASSERT_EQ(StanzaCodec::Decode(xmpp_test::Encoded(m), &decoded), StanzaError::kNone);
  EXPECT_EQ(decoded.body, m.body);
}

TEST(StanzaCodecTest, LoneSurrogateBecomesReplacementCharacter) {
  IMMessageParam m;
  // 0xD800 is the first half of a surrogate pair, but a plain b follows it. Only the lone half may
  // be replaced; the b must not be consumed as its partner.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  m.body = lone;
  IMMessageParam decoded;
  ASSERT_EQ(StanzaCodec::Decode(xmpp_test::Encoded(m), &decoded), StanzaError::kNone);
  EXPECT_EQ(decoded.body, u"a\uFFFDb");
}

TEST(StanzaCodecTest, ReadsServerStanzaWithHistoryEnvelope) {
  const std::string stanza =
      "<message type=\"groupchat\" id=\"ab-12\" from=\"team@rooms/ann\" to=\"bob@x\">"
      "<body>hi &amp; bye \xF0\x9F\x98\x80</body>"
      "<klext realto=\"carl@x\" prev=\"1499\" t=\"1500000000123\" historyiq=\"hq\">"
      "<from p=\"ann@example.com\" n=\"Ann\" e=\"ann\" res=\"KeluChat_pc\"/><to p=\"bob@example.com\"/>"
      "<obj f=\"3\" k=\"key\" id=\"fid\" t=\"9\" s=\"100\" nm=\"a.png\"/></klext>"
      "<bp><msg id=\"ab-12\" last=\"true\"/><req id=\"r-1\" type=\"3\" option=\"-2\"/></bp></message>";
  IMMessageParam m;
  // No path is passed, so this also shows that the bp history envelope is read on the default
  // path, unlike the realfrom attribute.
  ASSERT_EQ(StanzaCodec::Decode(stanza, &m), StanzaError::kNone);
  EXPECT_EQ(m.type, kMessageTypeRoom);
  EXPECT_EQ(m.messageId, u"ab-12");
  EXPECT_EQ(m.from, u"team@rooms/ann");
  // The entity is resolved and the four UTF-8 bytes become one character outside the basic plane,
  // held as two UTF-16 units.
  EXPECT_EQ(m.body, u"hi & bye \U0001F600");
  EXPECT_EQ(m.realTo, u"carl@x");
  // Both times stay text: prev fills the value field and t the text field, which are easy to swap.
  EXPECT_EQ(m.serverTimeValue, u"1499");
  EXPECT_EQ(m.serverTimeText, u"1500000000123");
  EXPECT_EQ(m.historyIq, u"hq");
  EXPECT_EQ(m.senderEmail, u"ann@example.com");
  EXPECT_EQ(m.senderName, u"Ann");
  EXPECT_EQ(m.senderScreenName, u"ann");
  EXPECT_EQ(m.senderResource, u"KeluChat_pc");
  EXPECT_EQ(m.receiverEmail, u"bob@example.com");
  EXPECT_EQ(m.attachmentKind, 3);
  EXPECT_EQ(m.attachmentKey, u"key");
  EXPECT_EQ(m.attachmentFileId, u"fid");
  EXPECT_EQ(m.attachmentDuration, u"9");
  EXPECT_EQ(m.attachmentSize, u"100");
  EXPECT_EQ(m.attachmentName, u"a.png");
  EXPECT_TRUE(m.IsHistory());
  EXPECT_EQ(m.historyBatch.messageId, "ab-12");
  // The word "true" in the last attribute is stored as the number 1.
  EXPECT_EQ(m.historyBatch.lastInBatch, 1);
  EXPECT_EQ(m.historyBatch.requestId, "r-1");
  EXPECT_EQ(m.historyBatch.requestType, 3);
  // The option is signed, so the minus sign has to survive.
  EXPECT_EQ(m.historyBatch.requestOption, -2);
}

// Only the server's history names a room message's real sender; from a live peer it is a forged claim.
TEST(StanzaCodecTest, RealSenderIsReadOnlyOnTheHistoryPath) {
  const std::string stanza = "<message from=\"team@rooms/ann\" realfrom=\"ann@x\"/>";
  IMMessageParam history;
  // With the history path, realfrom replaces the room address from the from attribute; the same
  // stanza is then decoded on the default path, where realfrom is ignored.
  ASSERT_EQ(StanzaCodec::Decode(stanza, &history, StanzaPath::kHistory), StanzaError::kNone);
  EXPECT_EQ(history.from, u"ann@x");
  IMMessageParam live;
  ASSERT_EQ(StanzaCodec::Decode(stanza, &live), StanzaError::kNone);
  EXPECT_EQ(live.from, u"team@rooms/ann");
  IMMessageParam empty;
  ASSERT_EQ(StanzaCodec::Decode("<message from=\"a@b\" realfrom=\"\"/>", &empty, StanzaPath::kHistory),
            StanzaError::kNone);
  // An empty realfrom counts as absent even on the history path, otherwise it would wipe out a
  // usable sender.
  EXPECT_EQ(empty.from, u"a@b");
}

TEST(StanzaCodecTest, PayloadInAnotherNamespaceIsNotRead) {
  IMMessageParam m;
  // The second push has no xmlns and so belongs to no namespace. It is passed over just like the
  // one in a foreign namespace.
  ASSERT_EQ(StanzaCodec::Decode("<message><push xmlns=\"urn:other\" code=\"1\" body=\"x\"/>"
                                "<push code=\"2\" body=\"y\"/></message>",
                                &m),
            StanzaError::kNone);
  EXPECT_FALSE(m.serverPush.HasSecondString());

  // The first one in the right namespace counts, after any number in others.
  IMMessageParam later;
  // Picking the first push by name and checking its namespace afterwards would find nothing here.
  // The search has to go on past the foreign one, take code 3 and stop before code 4.
  ASSERT_EQ(StanzaCodec::Decode("<message><push xmlns=\"urn:other\" code=\"1\" body=\"x\"/>"
                                "<push xmlns=\"kelu:xmpp:push\" code=\"3\" body=\"z\"/>"
                                "<push xmlns=\"kelu:xmpp:push\" code=\"4\" body=\"w\"/></message>",
                                &later),
            StanzaError::kNone);
  EXPECT_EQ(later.serverPush.code, 3);
  EXPECT_EQ(later.serverPush.second, u"z");
}

// A stanza that repeats an element is read from the first of each, wherever the others stand.
TEST(StanzaCodecTest, RepeatedElementsAreReadFromTheFirst) {
  IMMessageParam m;
  // Here realfrom stands before from, so the real sender must win whatever the order of the
  // attributes.
  ASSERT_EQ(StanzaCodec::Decode("<message realfrom=\"ann@x\" from=\"team@rooms/ann\"><body>one</body>"
                                "<klext t=\"1\"><from n=\"A\"/><from n=\"B\"/></klext>"
                                "<bp><msg id=\"h1\"/></bp><body>two</body><klext t=\"2\"/><bp><msg id=\"h2\"/></bp>"
                                "</message>",
                                &m, StanzaPath::kHistory),
            StanzaError::kNone);
  EXPECT_EQ(m.from, u"ann@x");
  EXPECT_EQ(m.body, u"one");
  EXPECT_EQ(m.serverTimeText, u"1");
  EXPECT_EQ(m.senderName, u"A");
  EXPECT_EQ(m.historyBatch.messageId, "h1");
}

// Bodies as other writers send them: split by markup, or holding a reference to a character XML forbids.
TEST(StanzaCodecTest, BodiesFromOtherWritersReadWhole) {
  // The third case tells a reference from literal text: inside CDATA the characters &#x1; are
  // plain content and stay, while &#xFFFE; outside it is a reference and is replaced. In the
  // fourth the raw attribute takes precedence over the element's text and keeps its leading space.
  const struct {
    const char* stanza;
    const char16_t* body;
  } cases[] = {
      {"<message><body>ab<!-- note -->cd</body></message>", u"abcd"},
      {"<message><body>a&#x1;b</body></message>", u"a\uFFFDb"},
      {"<message><body>a<![CDATA[&#x1;]]>b&#xFFFE;</body></message>", u"a&#x1;b\uFFFD"},
      {"<message><body raw=\" &#x1;\">ignored</body></message>", u" \uFFFD"},
      {"<message><body></body></message>", u""},
  };
  for (const auto& c : cases) {
    IMMessageParam m;
    ASSERT_EQ(StanzaCodec::Decode(c.stanza, &m), StanzaError::kNone) << c.stanza;
    EXPECT_EQ(m.body, Hux::CStringW(c.body)) << c.stanza;
  }
}

TEST(StanzaCodecTest, MalformedNumbersKeepInitialValues) {
  IMMessageParam m;
  // Each number is bad in its own way: not a number, too large for 32 bits, trailing letters,
  // empty, and a leading space. None is read in part, so "12abc" does not give 12 and " 3" does
  // not give 3.
  ASSERT_EQ(StanzaCodec::Decode("<message type=\"chat\"><klext rr=\"x\" ck=\"99999999999\" tc=\"12abc\" "
                                "time=\"\"><obj f=\" 3\"/></klext></message>",
                                &m),
            StanzaError::kNone);
  // Initial values such as 1, -1 and 16 differ from zero, so a failed parse that stored 0 would be
  // noticed.
  EXPECT_EQ(m.receiptRequested, 1);
  EXPECT_EQ(m.commandKind, -1);
  EXPECT_EQ(m.typeCode, 0);
  EXPECT_TRUE(m.time.is_null());
  EXPECT_EQ(m.attachmentKind, 16);
}

using xmpp_test::ManyAttributes;
using xmpp_test::Nested;

TEST(StanzaCodecTest, RefusesBadInputWithAClearError) {
  struct Case {
    const char* name;
    // This has to be a std::string, as one case holds a NUL byte. Its explicit length of 20 is 9
    // for the opening tag, 1 for the NUL and 10 for the closing tag; a plain literal would end at
    // the NUL.
    std::string stanza;
    StanzaError expected;
  };
  // Some inputs aim at one particular slip. The wrapping reference is 2 to the 64th, which becomes
  // 0 in 64-bit arithmetic, and 1114112 is one past the last code point, U+10FFFF. The open quote
  // holds twice the allowed number of equals signs, yet they are part of a value, so the error is
  // about syntax and not about attributes.
  const Case cases[] = {
      {"empty", "", StanzaError::kEmpty},
      {"too large", "<message><body>" + std::string(StanzaCodec::kMaxStanzaBytes, 'x') + "</body></message>",
       StanzaError::kTooLarge},
      {"NUL byte", std::string("<message>\0</message>", 20), StanzaError::kBadText},
      {"invalid UTF-8", "<message><body>\xC3\x28</body></message>", StanzaError::kBadText},
      {"overlong UTF-8", "<message><body>\xC0\xAF</body></message>", StanzaError::kBadText},
      {"encoded surrogate", "<message><body>\xED\xA0\x80</body></message>", StanzaError::kBadText},
      {"truncated UTF-8", "<message><body>\xF0\x9F\x98", StanzaError::kBadText},
      {"NUL by hex reference", "<message from=\"a&#x0;@b\"/>", StanzaError::kBadText},
      {"NUL by decimal reference", "<message><body>&#0;</body></message>", StanzaError::kBadText},
      {"NUL by long reference", "<message><body>&#X00000;</body></message>", StanzaError::kBadText},
      {"NUL by wrapping reference", "<message><body>&#x10000000000000000;</body></message>", StanzaError::kBadText},
      {"surrogate reference", "<message><body>&#xD800;</body></message>", StanzaError::kBadText},
      {"reference past Unicode", "<message><body>&#1114112;</body></message>", StanzaError::kBadText},
      {"too deep", Nested(StanzaCodec::kMaxDepth), StanzaError::kTooDeep},
      {"too deep behind quoted markup", Nested(StanzaCodec::kMaxDepth, "<a x=\"/>\" y='</a>'>"), StanzaError::kTooDeep},
      {"XML declaration", "<?xml version=\"1.0\"?><message/>", StanzaError::kNotXml},
      {"declaration inside", "<message><?XML version=\"</message>\"?></message>", StanzaError::kNotXml},
      {"not XML", "hello", StanzaError::kNotXml},
      {"unclosed", "<message><body>hi</message>", StanzaError::kNotXml},
      {"other root", "<presence from=\"a@b\"/>", StanzaError::kNotMessage},
      {"too many attributes", ManyAttributes(StanzaCodec::kMaxAttributes + 1), StanzaError::kTooManyAttributes},
      {"quote left open", "<message a=\"" + std::string(2 * StanzaCodec::kMaxAttributes, '='), StanzaError::kNotXml},
  };
  for (const Case& c : cases) {
    IMMessageParam m;
    // Failure must hand back a reset record, so that nothing from an earlier message or from a
    // half-read stanza is taken for the result.
    m.body = u"stale";
    EXPECT_EQ(StanzaCodec::Decode(c.stanza, &m), c.expected) << c.name;
    EXPECT_TRUE(m.body.IsEmpty()) << c.name;
    EXPECT_EQ(m.type, kMessageTypeUnset) << c.name;
  }
  // A missing output record is reported with the same code as an empty stanza, although the stanza
  // itself is fine.
  EXPECT_EQ(StanzaCodec::Decode("<message/>", nullptr), StanzaError::kEmpty);
}

TEST(StanzaCodecTest, NestingThatDoesNotNestIsAccepted) {
  // Just inside the limit, with comments, character data, self-closed and unknown markup around.
  std::string s = Nested(StanzaCodec::kMaxDepth - 1);
  EXPECT_EQ(StanzaCodec::CheckBounds(s), StanzaError::kNone);
  EXPECT_EQ(StanzaCodec::CheckBounds(ManyAttributes(StanzaCodec::kMaxAttributes)), StanzaError::kNone);
  std::string flat = "<message>";
  // Miscounted tags would add up: the comment and the CDATA section hold four opening tags per
  // round, 400 over the loop. The quoted > in the b element must not end its tag either.
  for (int i = 0; i < 100; ++i) flat += "<a/><!-- <a><a> --><![CDATA[<a><a>]]><!DOCTYPE x><b x='>'></b>";
  flat += "</message>";
  IMMessageParam m;
  EXPECT_EQ(StanzaCodec::Decode(flat, &m), StanzaError::kNone);
}

// Each mark that ends a run inside a tag (quote, apostrophe, equals sign, closing bracket) is seen also
// after a long run of other bytes: white space around every one of them changes no count.
TEST(StanzaCodecTest, LimitsHoldWithLongRunsInsideTags) {
  // Twelve spaces are longer than one eight-byte step, so a scan has to get past a whole step of
  // filler before it meets the next mark.
  const std::string pad(12, ' ');
  // The quoted value itself holds => and another equals sign. Neither may count as an attribute or
  // end the tag, so each round of the loop adds exactly one attribute.
  auto attributes = [&](int count, char quote) {
    std::string s = "<message><body";
    for (int i = 0; i < count; ++i)
      s += pad + "attribute_" + std::to_string(i) + pad + "=" + pad + quote + pad + "=>" + pad + "=" + quote;
    return s + pad + "/></message>";
  };
  const int limit = StanzaCodec::kMaxAttributes;
  for (char quote : {'"', '\''}) {
    SCOPED_TRACE(quote);
    // The pair pins the count from both sides: one attribute counted too many would refuse the
    // first stanza, and one missed would let the second through.
    EXPECT_EQ(StanzaCodec::CheckBounds(attributes(limit, quote)), StanzaError::kNone);
    EXPECT_EQ(StanzaCodec::CheckBounds(attributes(limit + 1, quote)), StanzaError::kTooManyAttributes);
  }
  // The same idea applied to depth: the filler stands between the element name and the closing
  // bracket, and the level must still be counted once.
  const std::string open = "<element_name" + pad + ">";
  EXPECT_EQ(StanzaCodec::CheckBounds(Nested(StanzaCodec::kMaxDepth - 1, open, "</element_name>")), StanzaError::kNone);
  EXPECT_EQ(StanzaCodec::CheckBounds(Nested(StanzaCodec::kMaxDepth, open, "</element_name>")), StanzaError::kTooDeep);
}

}  // namespace
}  // namespace qvx_xmpp
