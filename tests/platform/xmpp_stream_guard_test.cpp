// The inbound stream's bounds, applied to bytes before any parser: what a sane server sends passes in any
// split; what XMPP forbids or what would grow without limit is refused as soon as it shows.

#include "qvx_xmpp/xmpp_stream_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qvx_xmpp::XmppStreamGuard;
using Verdict = XmppStreamGuard::Verdict;

// The stream element is left open on purpose, so that the cases can append stanzas to it. Appended
// a second time, the same text plays the part of a stream restart.
const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='localhost' id='s1' version='1.0'>";

// Nested(2) gives "<a><a></a></a>". The closing tag is fixed, so a caller's own opening text must
// begin an element named a, and it may carry attributes or text after the tag. There is no root
// here; callers put kHeader in front.
std::string Nested(int depth, const std::string& open = "<a>") {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s;
}

std::string Repeated(const std::string& text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// Cuts the bytes into pieces, the last one shorter: 10 bytes in pieces of 4 go in as 4, 4 and 2.
// The piece size must not be zero, or the loop would not advance. Feeding goes on after a refusal,
// so the verdict returned at the end also depends on the refusal being kept.
Verdict FeedAll(XmppStreamGuard& guard, const std::string& bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    guard.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return guard.verdict();
}

TEST(XmppStreamGuardTest, JudgesEachStreamInAnySplit) {
  // Any stanza holding all of this text is past the bound. The two rows around the exact bound
  // work out like this: "<message><body>" is 15 bytes and "</body><x/></message>" is 21. With
  // kMaxStanzaBytes - 35 bytes of text the stanza has kMaxStanzaBytes + 1 bytes, and as its first
  // byte is not counted it just passes. With one more byte of text it is refused.
  const std::string big(XmppStreamGuard::kMaxStanzaBytes, 'x');
  const struct {
    const char* name;
    std::string bytes;
    Verdict expected;
  } cases[] = {
      // A real session: features, STARTTLS and SASL restarts, stanzas, keepalive whitespace, the end.
      {"session",
       kHeader + "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>" +
           "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>" + kHeader + "<success/>" + kHeader +
           "<message from='bob@localhost/pc' id='a&gt;b'><body>Grüße ☃ 😀 &lt;&amp;&gt; x/>y</body>"
           "<x a=\"it's > and /\"/><![CDATA[<!DOCTYPE not markup]]><!-- a comment --></message>\n \n"
           "<?pi x?><presence/></stream:stream>",
       Verdict::kOk},
      // Many stanzas together far over the bound: the bound is per stanza.
      {"many stanzas",
       kHeader +
           [] {
             std::string s;
             // Each message is 15 + 1000 + 17 = 1032 bytes, so the stream carries 3,096,000 bytes
             // of stanzas, and only a count that starts anew with each stanza lets it through.
             for (int i = 0; i < 3000; ++i) s += "<message><body>" + std::string(1000, 'm') + "</body></message>";
             return s;
           }(),
       Verdict::kOk},
      {"stanza at the bound", kHeader + "<message>" + big.substr(0, big.size() - 30) + "</message>", Verdict::kOk},
      // Every byte after the stanza's first counts, each tag's too.
      {"tags up to the bound", kHeader + "<message><body>" + big.substr(0, big.size() - 35) + "</body><x/></message>",
       Verdict::kOk},
      {"tags one byte past the bound",
       kHeader + "<message><body>" + big.substr(0, big.size() - 34) + "</body><x/></message>", Verdict::kTooLarge},
      {"endless stanza", kHeader + "<message><body>" + big, Verdict::kTooLarge},
      {"endless start tag", kHeader + "<message a='" + big, Verdict::kTooLarge},
      {"endless stream header", "<stream:stream a='" + big, Verdict::kTooLarge},
      {"endless attribute name", kHeader + "<message " + big, Verdict::kTooLarge},
      {"endless end tag", kHeader + "<message></message" + big, Verdict::kTooLarge},
      {"endless comment", kHeader + "<message><!--" + big, Verdict::kTooLarge},
      {"doctype", "<?xml version='1.0'?><!DOCTYPE lol [<!ENTITY a 'aaaa'>]>" + kHeader, Verdict::kDeclaration},
      {"entity inside the stream", kHeader + "<!ENTITY a 'b'>", Verdict::kDeclaration},
      {"bang that is no comment", kHeader + "<message><!-x></message>", Verdict::kDeclaration},
      {"depth at the bound", kHeader + Nested(XmppStreamGuard::kMaxDepth - 1), Verdict::kOk},
      {"depth past the bound", kHeader + Nested(XmppStreamGuard::kMaxDepth), Verdict::kTooDeep},
      {"10,000 deep", kHeader + Nested(10000), Verdict::kTooDeep},
      {"a slash inside a start tag does not close it", kHeader + Nested(XmppStreamGuard::kMaxDepth, "<a x='1'/ y>"),
       Verdict::kTooDeep},
      {"a quoted \"/>\" does not close a start tag",
       kHeader + Nested(XmppStreamGuard::kMaxDepth, "<a x='/>' y=\"'/>\">"), Verdict::kTooDeep},
      {"restarts do not nest", Repeated(kHeader, XmppStreamGuard::kMaxDepth + 2) + "<message/>", Verdict::kOk},
      {"markup inside a comment or CDATA", kHeader + "<m><!-- > <!DOCTYPE x> --><![CDATA[ > ]] > <!DOCTYPE y> ]]></m>",
       Verdict::kOk},
      {"declaration after a comment", kHeader + "<m><!-- x --><!DOCTYPE y></m>", Verdict::kDeclaration},
      {"self-closing tags do not nest",
       kHeader +
           [] {
             std::string s = "<message>";
             // This puts 20,000 elements into one message, in both spellings of the self-closing
             // tag, without and with a space before the slash. If either left its level open, the
             // depth bound would soon be passed. The 150,019 bytes still have to fit the stanza
             // bound.
             for (int i = 0; i < 10000; ++i) s += "<a/><b x='1' />";
             return s + "</message>";
           }(),
       Verdict::kOk},
      {"stray continuation byte", kHeader + "<body>\x80</body>", Verdict::kBadUtf8},
      {"overlong slash", kHeader + "<body>\xC0\xAF</body>", Verdict::kBadUtf8},
      {"overlong three bytes", kHeader + "<body>\xE0\x80\xAF</body>", Verdict::kBadUtf8},
      {"surrogate", kHeader + "<body>\xED\xA0\x80</body>", Verdict::kBadUtf8},
      {"past U+10FFFF", kHeader + "<body>\xF4\x90\x80\x80</body>", Verdict::kBadUtf8},
      {"truncated sequence", kHeader + "<body>\xE2\x98<</body>", Verdict::kBadUtf8},
      {"invalid in an attribute", kHeader + "<m a='\xFF'/>", Verdict::kBadUtf8},
      // Long runs of plain bytes are passed several at a time: what they hide is still found.
      {"invalid deep in a long text",
       kHeader + "<body>" + std::string(21, 'a') + "\xFF" + std::string(21, 'a') + "</body>", Verdict::kBadUtf8},
      {"invalid deep in a long attribute",
       kHeader + "<m a='" + std::string(21, 'a') + "\x80" + std::string(21, 'a') + "'/>", Verdict::kBadUtf8},
      {"each long attribute's end found",
       kHeader + Nested(XmppStreamGuard::kMaxDepth,
                        "<a x='" + std::string(21, 'v') + "' y=\"" + std::string(21, 'w') + "\">"),
       Verdict::kTooDeep},
      {"each long text's end found", kHeader + Nested(XmppStreamGuard::kMaxDepth, "<a>" + std::string(21, 't')),
       Verdict::kTooDeep},
  };
  for (const auto& c : cases) {
    // Single bytes split every tag, comment end and UTF-8 sequence, while the whole size hands the
    // stream over in one call. The odd size 7 puts the cuts at shifting places inside the markup.
    // The values are spelled as size_t because a braced list in a range-for needs one element
    // type.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, c.bytes.size()}) {
      // A refusal sticks to its guard, so each split needs a new one.
      XmppStreamGuard guard;
      EXPECT_EQ(c.expected, FeedAll(guard, c.bytes, piece)) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(XmppStreamGuardTest, RefusalIsSticky) {
  XmppStreamGuard guard;
  const std::string doctype = "<!DOCTYPE x>";
  EXPECT_EQ(Verdict::kDeclaration, guard.Feed(doctype.data(), doctype.size()));
  // The header passes on a new guard, so this verdict can only come from the earlier refusal.
  EXPECT_EQ(Verdict::kDeclaration, guard.Feed(kHeader.data(), kHeader.size()));
}

// Only an iq that begins while a large answer is allowed may pass the stanza bound, and its texts stay short.
TEST(XmppStreamGuardTest, ALargeAnswerIsAnIqBegunWhileAllowedWithShortTexts) {
  std::string items;
  // The loop stops at the first length past the stanza bound, so the items alone are too large for
  // an ordinary stanza. The length so far serves as the contact's number and keeps the addresses
  // distinct: the first item is c0 and takes 65 bytes, so the second is c65.
  while (items.size() <= XmppStreamGuard::kMaxStanzaBytes) {
    items += "<item jid='c" + std::to_string(items.size()) + "@localhost' name='A contact'><group>G</group></item>";
  }
  const std::string roster = "<iq type='result' id='r'><query xmlns='jabber:iq:roster'>" + items + "</query></iq>";
  // One byte over the limit for a single text. The last row below cuts 1000 bytes off it twice,
  // which gives two texts of kMaxAnswerTextBytes - 999 bytes. Each is short enough alone, and the
  // tag between them must start the count again.
  const std::string longText(XmppStreamGuard::kMaxAnswerTextBytes + 1, 'x');
  const struct {
    const char* name;
    bool allow;
    std::string bytes;
    Verdict expected;
  } cases[] = {
      {"the roster while allowed, then stanzas of the usual bound", true,
       roster + "<message><body>" + std::string(XmppStreamGuard::kMaxStanzaBytes - 100, 'b') + "</body></message>",
       Verdict::kOk},
      {"the roster while not allowed", false, roster, Verdict::kTooLarge},
      {"a message as large while allowed", true, "<message>" + items + "</message>", Verdict::kTooLarge},
      {"a long text in the answer", true,
       "<iq type='result'><query><item><group>" + longText + "</group></item></query></iq>", Verdict::kTooLarge},
      {"a long CDATA in the answer", true, "<iq type='result'><query><![CDATA[" + longText + "]]></query></iq>",
       Verdict::kTooLarge},
      {"short texts around tags add up to no long one", true,
       "<iq type='result'><query>" + longText.substr(1000) + "<a/>" + longText.substr(1000) + "</query></iq>",
       Verdict::kOk},
  };
  for (const auto& c : cases) {
    // The large pieces carry many items in one call, and the small ones spread a single item over
    // several.
    for (size_t piece : {size_t{1} << 20, size_t{4096}, size_t{7}}) {
      if (piece == 7 && c.bytes.size() > (size_t{1} << 20)) continue;  // slow in single steps under the sanitizer
      XmppStreamGuard guard;
      guard.Feed(kHeader.data(), kHeader.size());
      // The allowance has to be set before the first byte of the iq, because it is judged where
      // the stanza begins. The header goes in first so that the iq opens as a stanza inside the
      // stream.
      guard.AllowLargeAnswer(c.allow);
      EXPECT_EQ(c.expected, FeedAll(guard, c.bytes, piece)) << c.name << " in pieces of " << piece;
    }
  }
  // After the answer, the bound is the usual one again.
  XmppStreamGuard guard;
  guard.Feed(kHeader.data(), kHeader.size());
  guard.AllowLargeAnswer(true);
  // An ASSERT, because a refusal here would stick and the check after it would then pass for the
  // wrong reason.
  ASSERT_EQ(Verdict::kOk, FeedAll(guard, roster, 4096));
  guard.AllowLargeAnswer(false);
  // The same bytes on the same guard are now refused, so having passed one large answer leaves no
  // lasting permission.
  EXPECT_EQ(Verdict::kTooLarge, FeedAll(guard, roster, 4096));
}

}  // namespace
