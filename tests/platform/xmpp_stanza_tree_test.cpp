// Message stanzas decoded from the chat stream parser's elements read as the codec reads their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_answers.h"
#include "xmpp_test_records.h"

namespace qvx_xmpp {
namespace {

// Each stanza is decoded twice, once by StanzaCodec::Decode and once by ReadMessageStanza, and the
// two records must be equal. No expected record is written down, so a reading that both share
// passes here whatever it is.
TEST(StanzaTreeTest, ReadsWhatTheCodecReadsFromTheText) {
  std::vector<std::string> stanzas;
  for (const xmpp_test::PayloadCase& c : xmpp_test::PayloadCases()) {
    // Each case starts from a new base record, because fill writes over what it is given and one
    // payload would otherwise stay in the next stanza.
    IMMessageParam m = xmpp_test::BaseRecord();
    c.fill(m);
    stanzas.push_back(xmpp_test::Encoded(m));
  }
  // As a server relays them: its own elements beside ours, text split by references, CDATA and comments.
  stanzas.push_back(
      "<message xmlns=\"jabber:client\" type=\"chat\" id=\"ab-12\" from=\"ann@x/pc\" to=\"bob@x\">"
      "<body>hi &amp; bye &lt;3 &#x1F600; <![CDATA[<raw> & ]]> end</body>"
      "<stanza-id xmlns=\"urn:xmpp:sid:0\" id=\"s1\" by=\"bob@x\"/><delay xmlns=\"urn:xmpp:delay\" stamp=\"x\"/>"
      "<klext realto=\"carl@x\" t=\"1500000000123\"><from p=\"ann@example.com\" n=\"Ann &quot;A&quot;\"/></klext>"
      "<bp><msg id=\"ab-12\" last=\"true\"/><req id=\"r-1\" type=\"3\" option=\"-2\"/></bp></message>");
  // The comment splits the text in two, so the body arrives as "ab" and "cd".
  stanzas.push_back("<message><body>ab<!-- note -->cd</body></message>");
  // A blank body stands before one with text, and both decoders have to settle on the same one.
  stanzas.push_back("<message><body>  </body><body>second</body></message>");
  // The body is offered both as an attribute and as element text, so the two readers must agree on
  // which one counts.
  stanzas.push_back("<message><body raw=\"from the attribute\">ignored</body></message>");
  // Two push elements share a name and differ in namespace, code and body, so a reader that
  // matched on the name alone would show in the comparison.
  stanzas.push_back(
      "<message><push xmlns=\"urn:other\" code=\"1\" body=\"x\"/>"
      "<push xmlns=\"kelu:xmpp:push\" code=\"3\" body=\"z\"/></message>");
  // Here the body's own text, "a" and "c", surrounds a child element with text of its own.
  stanzas.push_back("<message from=\"team@rooms/ann\" realfrom=\"ann@x\"><body>a<b>inner</b>c</body></message>");
  // Extension elements holding one attribute of their own, or only their namespace.
  stanzas.push_back(
      "<message><body>x</body><klext t=\"15\"><from n=\"Ann\"/><obj xmlns=\"kelu:obj\"/></klext></message>");
  stanzas.push_back(
      "<message xmlns=\"jabber:client\"><body>x</body><klext t=\"15\"><from n=\"Ann\"/><obj f=\"2\"/></klext>"
      "</message>");
  for (const std::string& stanza : stanzas) {
    // Both decoders get the same path, so a difference between live and history reading is not
    // itself a failure.
    for (StanzaPath path : {StanzaPath::kLive, StanzaPath::kHistory}) {
      IMMessageParam fromText, fromTree;
      // A refused stanza ends the test here, since comparing records after a refusal would prove
      // nothing.
      ASSERT_EQ(StanzaCodec::Decode(stanza, &fromText, path), StanzaError::kNone) << stanza;
      ASSERT_EQ(ReadMessageStanza(stanza, &fromTree, path), StanzaError::kNone) << stanza;
      EXPECT_TRUE(fromTree == fromText) << stanza << "\n"
                                        << xmpp_test::Encoded(fromTree) << "\n"
                                        << xmpp_test::Encoded(fromText);
    }
  }
}

// The stream's parser hands text on in pieces (at references, CDATA sections, comments): the pieces of one
// text are one text, blank pieces included, while a text of white space only is left out, as the codec's own
// parser leaves it out.
TEST(StanzaTreeTest, TextInPiecesIsReadAsOneText) {
  // In the first case the pieces are "x ", "&", " ", a CDATA blank and a blank by reference.
  // Dropping each blank piece on its own would give "x &", while the joined text keeps all three
  // trailing spaces. In the second case the two blanks join to white space only, so the body is
  // empty.
  const struct {
    const char* stanza;
    const char16_t* body;
  } cases[] = {
      {"<message><body>x &amp; <![CDATA[ ]]>&#x20;</body></message>", u"x &   "},
      {"<message><body> <!-- c --> </body></message>", u""},
      {"<message><body>&#x20;x&#xA;</body></message>", u" x\n"},
      {"<message><body>a<![CDATA[<b>]]>c</body></message>", u"a<b>c"},
  };
  for (const auto& c : cases) {
    IMMessageParam m;
    ASSERT_EQ(ReadMessageStanza(c.stanza, &m), StanzaError::kNone) << c.stanza;
    EXPECT_EQ(m.body, Hux::CStringW(c.body)) << c.stanza;
  }
}

TEST(StanzaTreeTest, RefusesWhatTheCodecRefuses) {
  // The limits are taken from StanzaCodec, so the rows move with them. Nested does not count its
  // root: kMaxDepth - 1 inner elements make kMaxDepth levels and pass, and one more is refused.
  // The row that is too large in attributes uses two halves, each under the limit alone, so it is
  // refused only if attribute bytes are added up across elements.
  const struct {
    const char* name;
    std::string stanza;
    StanzaError expected;
  } cases[] = {
      {"deepest allowed", xmpp_test::Nested(StanzaCodec::kMaxDepth - 1), StanzaError::kNone},
      {"too deep", xmpp_test::Nested(StanzaCodec::kMaxDepth), StanzaError::kTooDeep},
      {"most attributes", xmpp_test::ManyAttributes(StanzaCodec::kMaxAttributes), StanzaError::kNone},
      {"too many attributes", xmpp_test::ManyAttributes(StanzaCodec::kMaxAttributes + 1),
       StanzaError::kTooManyAttributes},
      {"too large", "<message><body>" + std::string(StanzaCodec::kMaxStanzaBytes, 'x') + "</body></message>",
       StanzaError::kTooLarge},
      {"too large in attributes",
       "<message a=\"" + std::string(StanzaCodec::kMaxStanzaBytes / 2, 'x') + "\"><body b=\"" +
           std::string(StanzaCodec::kMaxStanzaBytes / 2, 'x') + "\"/></message>",
       StanzaError::kTooLarge},
      {"too large in a namespace",
       "<message><body xmlns=\"" + std::string(StanzaCodec::kMaxStanzaBytes, 'x') + "\">hi</body></message>",
       StanzaError::kTooLarge},
      {"other root", "<presence from=\"a@b\"/>", StanzaError::kNotMessage},
      {"not XML", "<message><body>hi</message>", StanzaError::kNotXml},
      {"NUL by reference", "<message><body>&#0;</body></message>", StanzaError::kNotXml},
  };
  for (const auto& c : cases) {
    IMMessageParam m;
    // The old body makes the clearing visible: a refused stanza must leave the record empty, not
    // merely untouched.
    m.body = u"stale";
    EXPECT_EQ(ReadMessageStanza(c.stanza, &m), c.expected) << c.name;
    if (c.expected != StanzaError::kNone) {
      EXPECT_TRUE(m.body.IsEmpty()) << c.name;
      EXPECT_EQ(m.type, kMessageTypeUnset) << c.name;
    }
  }
}

}  // namespace
}  // namespace qvx_xmpp
