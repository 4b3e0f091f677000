// The codec's own parser of plain stanzas: where it answers, it answers as the TinyXML path does; what it does
// not read exactly as TinyXML does, it leaves to TinyXML.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/xmpp/stanza_codec_internal.h"
#include "qvx_xmpp/stanza_codec.h"
#include "xmpp_test_records.h"

namespace qvx_xmpp {
namespace plain_stanza_test {

// Both paths on one stanza, on both decoding paths of a stanza's origin.
void ExpectAnsweredAsTinyXml(const std::string& stanza) {
  for (StanzaPath path : {StanzaPath::kLive, StanzaPath::kHistory}) {
    IMMessageParam viaTinyXml;
    const StanzaError tinyXml = DecodeWithTinyXml(stanza, &viaTinyXml, path);
    IMMessageParam viaPlain;
    const std::optional<StanzaError> plain = DecodeWithPlainParser(stanza, &viaPlain, path);
    ASSERT_TRUE(plain.has_value()) << "left to TinyXML: " << stanza;
    EXPECT_EQ(*plain, tinyXml) << stanza;
    EXPECT_EQ(viaPlain.body, viaTinyXml.body) << stanza;
    EXPECT_TRUE(viaPlain == viaTinyXml) << stanza;
  }
}

TEST(PlainStanzaParserTest, EncodedStanzasAreAnsweredAsTinyXmlAnswers) {
  for (const xmpp_test::PayloadCase& c : xmpp_test::PayloadCases()) {
    SCOPED_TRACE(c.name);
    IMMessageParam m = xmpp_test::BaseRecord();
    c.fill(m);
    ExpectAnsweredAsTinyXml(xmpp_test::Encoded(m));
  }
  // Texts with the references the encoder writes (LF, CR, tab, the five markup characters), characters led by
  // 0xEF that are no white space to TinyXML (U+FE0F, U+FF01), and bodies only white space (sent as "raw").
  const Hux::CStringW texts[] = {
      u"line one\nline two\r\n\tindented \u00E9 \u4F60\u597D \u2764\uFE0F \uFF01 \U0001F600 & < > \" ' end  ",
      u"  \n  ",
      u"\t",
      u"O'Neil \"Q\"",
      u"&#x41; &amp; <!-- x --> <![CDATA[ y ]]> <?pi?>",
  };
  for (const Hux::CStringW& text : texts) {
    IMMessageParam m;
    m.body = text;
    m.senderName = text;
    m.fallbackBody = text;
    m.mentionList = {text};
    ExpectAnsweredAsTinyXml(xmpp_test::Encoded(m));
  }
}

// Text as other writers send it: TinyXML's quirks with white space kept.
TEST(PlainStanzaParserTest, HandWrittenStanzasAreAnsweredAsTinyXmlAnswers) {
  const char* const cases[] = {
      // White space around the root, inside tags and before an end tag's '>'; attributes without white space
      // between them; single quotes.
      "\r\n <message\n\ttype = 'groupchat'  id=\"a\"from='b' >\n <body>hi</body  ><klext t=\"1\"\n/>\n</message >\n ",
      // A text of white space only is dropped, also when it is references; a kept text holds the white space before
      // it; the texts of an element split by children are joined.
      "<message>\n  <body>\n  two\n  </body>\n  <klext>  </klext>\n</message>",
      "<message><body>&#x20;&#x0A;&#9;&#xd;</body><klext fb='&#x20;'/></message>",
      "<message><body>&#x20;x</body></message>",
      "<message><body> one <i/>  <i/> two&#x20;<i/>three </body></message>",
      "<message><body>only<i/></body></message>",
      "<message><body></body></message>",
      // Attribute values keep white space and raw '<' and '>'; every reference form the parser reads.
      "<message id=' \t\n ' from=\"a<b>c\" to='\"'><klext fb=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x4a;&#xE9;"
      "&#x20AC;&#x1F600;&#128512;&#x0041;\"/></message>",
      "<message><body>a&#x01;b&#xFFFE;c&#xFEFF;d</body></message>",
      // The first of two bodies; no body; an empty message; another root; an end tag matched by its name.
      "<message><body>first</body><body>second</body></message>",
      "<message/>",
      "<presence from='a@b'/>",
      "<message><body>x<body>y</body></body></message>",
      "<message><b.o-d_y:x>z</b.o-d_y:x><_a/></message>",
      // Raw characters led by 0xEF but U+FEFF, U+FFFE and U+FFFF.
      "<message><body>\xEF\xBC\x81\xE2\x9D\xA4\xEF\xB8\x8F</body></message>",
  };
  for (const char* stanza : cases) ExpectAnsweredAsTinyXml(stanza);
  // Nesting to the bound the codec checks first.
  ExpectAnsweredAsTinyXml(xmpp_test::Nested(StanzaCodec::kMaxDepth - 1));
}

TEST(PlainStanzaParserTest, LeavesWhatItDoesNotReadAsTinyXmlToTinyXml) {
  const std::string cases[] = {
      // Markup TinyXML reads as nodes of other kinds.
      "<message><!-- c --><body>x</body></message>",
      "<message><body><![CDATA[x]]></body></message>",
      "<message><?pi x?><body>x</body></message>",
      "<!DOCTYPE message><message/>",
      "<message><!x><body>x</body></message>",
      "<message>< body>x</body></message>",
      // Unquoted and repeated attributes.
      "<message type=chat><body>x</body></message>",
      "<message type=chat id='1'/>",
      "<message type='chat' type='error'/>",
      // A byte-order mark, U+FFFE and U+FFFF: skipped as white space between nodes.
      "\xEF\xBB\xBF<message/>",
      "<message><body>x</body>\xEF\xBB\xBF<klext t='1'/></message>",
      "<message><body>\xEF\xBB\xBFx</body></message>",
      "<message><body>\xEF\xBB\xBF</body></message>",
      "<message><body>\xEF\xBF\xBEx</body></message>",
      "<message id='\xEF\xBF\xBF'/>",
      // Control characters TinyXML counts as white space.
      "<message><body>\x0B</body></message>",
      "<message\x0C/>",
      // Anything after the root but white space.
      "<message/>x",
      "<message/><!-- c -->",
      "<message/><a/>",
      // Names with bytes past ASCII, which TinyXML takes for letters.
      "<message><b\xC3\xA9>x</b\xC3\xA9></message>",
      "<message \xC3\xA9='1'/>",
      // References TinyXML reads otherwise than written, or not at all.
      "<message><body>a&b</body></message>",
      "<message><body>&unknown;</body></message>",
      "<message><body>&amp</body></message>",
      "<message><body>&#X41;</body></message>",
      "<message><body>&#x;</body></message>",
      "<message><body>&#65 ;</body></message>",
      "<message><body>&#x0000041;</body></message>",
      "<message id='&#x41'/>;",
      // Not well-formed.
      "<message><body>x</bodyx></message>",
      "<message><body>x</message>",
      "<message><body>x",
      "<message/ >",
      "<message a='1' b/>",
  };
  for (const std::string& stanza : cases) {
    for (StanzaPath path : {StanzaPath::kLive, StanzaPath::kHistory}) {
      IMMessageParam viaPlain;
      EXPECT_FALSE(DecodeWithPlainParser(stanza, &viaPlain, path).has_value()) << stanza;
      EXPECT_TRUE(viaPlain == IMMessageParam()) << stanza;
      IMMessageParam viaTinyXml;
      const StanzaError tinyXml = DecodeWithTinyXml(stanza, &viaTinyXml, path);
      IMMessageParam decoded;
      EXPECT_EQ(StanzaCodec::Decode(stanza, &decoded, path), tinyXml) << stanza;
      EXPECT_TRUE(decoded == viaTinyXml) << stanza;
    }
  }
}

// Past a block of nodes and a large decoded text, and back to small stanzas: the parser's reused space.
TEST(PlainStanzaParserTest, LargeStanzasAndSmallOnesAfterThem) {
  std::string large = "<message><klext>";
  for (int i = 0; i < 2000; ++i) {
    large += "<mention v='u" + std::to_string(i) + "&amp;x' a='1' b='2'/><ext t1='&lt;" + std::to_string(i) + "'/>";
  }
  large += "</klext><body>" + std::string(20000, 'x') + "&amp;</body></message>";
  ASSERT_LE(large.size(), StanzaCodec::kMaxStanzaBytes);
  ExpectAnsweredAsTinyXml(large);
  IMMessageParam m;
  ASSERT_EQ(StanzaCodec::Decode(large, &m), StanzaError::kNone);
  EXPECT_EQ(m.mentionList.size(), 2000u);
  EXPECT_EQ(m.mentionList[1999], u"u1999&x");
  EXPECT_EQ(m.extensionItems[7].text1, u"<7");
  ExpectAnsweredAsTinyXml("<message><body>a&amp;b</body><klext t='&lt;'/></message>");
}

}  // namespace plain_stanza_test
}  // namespace qvx_xmpp
