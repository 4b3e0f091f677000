// History stanza texts become the record the XMPP client makes of a live message: each case is one stanza
// and the literal record (or null) it must give.

#include <gtest/gtest.h>

#include <string>

#include "hux/string_convert.h"
#include "messenger/messenger.h"

namespace stanza_parser_test {
namespace {

using ns_kelu_messager::CKeluMessenger;

// Gives the expected values and gtest's failure text one form, UTF-8 narrow strings, so a
// non-ASCII field can be compared byte for byte with literals such as "h\xC3\xA9".
std::string U8(const Hux::CStringW& text) { return Hux::Utf16ToUtf8(text.view()); }

// Every field the parser writes, "|"-separated, in the table's order.
std::string Describe(const qvx_xmpp::IMMessageParam* r) {
  // A dropped stanza has to look different from a record with nothing in it: the first gives
  // "null", the second still gives its type, the separators, kind and time.
  if (!r) return "null";
  // The expected strings are positional, so the order here is part of every row below. A field
  // added or moved shifts the values in all non-null rows.
  const Hux::CStringW fields[] = {r->from,
                                  r->to,
                                  r->body,
                                  r->messageId,
                                  r->realTo,
                                  r->serverTimeValue,
                                  r->serverTimeText,
                                  r->historyIq,
                                  r->senderEmail,
                                  r->senderName,
                                  r->senderScreenName,
                                  r->senderResource,
                                  r->receiverEmail,
                                  r->attachmentDuration,
                                  r->attachmentKey,
                                  r->attachmentFileId,
                                  r->attachmentSize,
                                  r->attachmentName};
  // The type opens the line without a separator; each of the 18 texts then brings its own "|", so
  // an empty field shows as two bars side by side. Kind and time close it.
  std::string out = std::to_string(r->type);
  for (const auto& f : fields) out += "|" + U8(f);
  out += "|" + std::to_string(r->attachmentKind) + "|" + std::to_string(r->time.ToTimeT());
  return out;
}

// A failed row does not stop the loop, and its label is printed with the mismatch, so one run
// shows all the rows that differ.
TEST(MessageStanzaParserTest, StanzasGiveTheirLiteralRecords) {
  struct Case {
    const char* what;
    std::string stanza;
    std::string expected;
  };
  // Two attributes called t end in different fields: the one on klext (1500000000123,
  // milliseconds) becomes serverTimeText and the time 1500000000 in seconds, the one on obj (7)
  // becomes attachmentDuration. The empty realfrom falls back to from, whose resource is cut:
  // a@x/phone gives a@x.
  const std::string full =
      "<message type='chat' id='m-1' from='a@x/phone' to='b@x/desk' realfrom=''>"
      "<body>h\xC3\xA9</body>"
      "<klext realto='c@x' prev='1499' t='1500000000123' historyiq='h1'>"
      "<from p='a@x' n='Ann \xC3\xA9' e='ann@mail' res='phone'/><to p='b@x'/>"
      "<obj f='15' k='key' id='web' t='7' s='99' nm='p\xC3\xA9.jpg'/></klext></message>";
  // Text that does not parse gives a record of type 32, not null; null is for stanzas left out on
  // purpose. The visible mark counts only as a sibling of klext. Kind is 16 when there is no obj
  // and also when f is 16 or 100, while -1 passes through and a text that is no number gives 1. An
  // unreadable time keeps its text and leaves the time at 0.
  const Case cases[] = {
      {"every field", full,
       "1|a@x|b@x|h\xC3\xA9|m-1|c@x|1499|1500000000123|h1|a@x|Ann \xC3\xA9|ann@mail|phone|b@x|7|key|web|99|"
       "p\xC3\xA9.jpg|15|1500000000"},
      {"not xml", "<message", "32|||||||||||||||||||16|0"},
      {"revoke", "<message id='m-1'><body>x</body><revoke/></message>", "null"},
      {"delay", "<message id='m-1'><body>x</body><delay/></message>", "null"},
      {"notify", "<message id='m-1'><body>x</body><notify/></message>", "null"},
      {"e2e", "<message id='m-1'><ke2e/></message>", "null"},
      {"invisible beside klext", "<message id='m-1'><klext/><visible>false</visible></message>", "null"},
      {"invisible without klext", "<message id='m-1'><visible>false</visible></message>",
       "1||||m-1|||||||||||||||16|0"},
      {"invisible inside klext", "<message id='m-1'><klext><visible>false</visible></klext></message>",
       "1||||m-1|||||||||||||||16|0"},
      {"visible empty", "<message id='m-1'><klext/><visible/></message>", "1||||m-1|||||||||||||||16|0"},
      {"system sender", "<message id='m-1'><body>x</body><klext><from n='system'/></klext></message>", "null"},
      {"room with nick, empty realfrom",
       "<message type='groupchat' id='m-1' realfrom='' from='room@conf.x/nick' to='me@x'/>",
       "4|room@conf.x|me@x||m-1|||||||||||||||16|0"},
      {"realfrom wins", "<message id='m-1' realfrom='real@x/r' from='room@conf.x/nick'/>",
       "1|real@x|||m-1|||||||||||||||16|0"},
      {"groupchat in other case", "<message type='GroupChat' id='m-1'/>", "1||||m-1|||||||||||||||16|0"},
      {"kind 16", "<message id='m-1'><klext><obj f='16'/></klext></message>", "1||||m-1|||||||||||||||16|0"},
      {"kind 100", "<message id='m-1'><klext><obj f='100'/></klext></message>", "1||||m-1|||||||||||||||16|0"},
      {"kind -1", "<message id='m-1'><klext><obj f='-1'/></klext></message>", "1||||m-1|||||||||||||||-1|0"},
      {"kind not a number", "<message id='m-1'><klext><obj f='x'/></klext></message>", "1||||m-1|||||||||||||||1|0"},
      {"empty res keeps none", "<message id='m-1'><klext><from p='a@x' res=''/></klext></message>",
       "1||||m-1|||||a@x||||||||||16|0"},
      {"bad time", "<message id='m-1'><klext t='soon'/></message>", "1||||m-1|||soon||||||||||||16|0"},
      {"bad utf-8 is no stanza", "<message id='m-1'><body>\xFF</body></message>", "32|||||||||||||||||||16|0"},
  };
  for (const Case& c : cases) {
    // The result owns the record, so it has to stay in a named variable while Describe reads
    // through the raw pointer.
    auto record = CKeluMessenger::ParseMessageStanza(Hux::CStringA(c.stanza.c_str()));
    EXPECT_EQ(Describe(record.get()), c.expected) << c.what;
  }
}

// The cut is at the first slash after the "@". In a/b@x/r the slash before the "@" belongs to the
// name, so the result is a/b@x; host/res has no "@" and comes back whole; a@x/r/s loses both parts
// after the domain.
TEST(MessageStanzaParserTest, NormalizeJidCutsTheResourceAfterTheAt) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {{u"a@x/res", u"a@x"},       {u"a@x", u"a@x"}, {u"a/b@x/r", u"a/b@x"}, {u"a/b@x", u"a/b@x"},
                        {u"host/res", u"host/res"}, {u"", u""},       {u"a@x/r/s", u"a@x"},   {u"a@/r", u"a@"}};
  for (const Case& c : cases) EXPECT_EQ(CKeluMessenger::NormalizeJid(c.in), Hux::CStringW(c.out)) << U8(c.in);
}

}  // namespace
}  // namespace stanza_parser_test
