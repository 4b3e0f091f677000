// A result of the account's own chat archive: which forwarded messages are read as chat messages. An encrypted
// text carries its text in its payload only, without a body, and is read like any other text.

#include <gtest/gtest.h>

#include <string>

#include "qvx_xmpp/stanza_codec.h"
#include "qvx_xmpp/strophe_answers.h"

namespace xmpp_server_test {
namespace {

// Wraps one forwarded stanza the way an archive query answers it. The outer attributes use single
// quotes, so the message can be spliced in unescaped with either quote style. The recipient is
// bob, the account the tests hand to the reader, and the delay stands before the message inside
// the forwarded element.
std::string Result(const std::string& message) {
  return "<message to='bob@localhost/pc'><result xmlns='urn:xmpp:mam:2' queryid='q1' id='A1'>"
         "<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' stamp='2026-12-14T10:00:00Z'/>" +
         message + "</forwarded></result></message>";
}

// An encrypted text as the send road writes it: its cipher in the payload, no body.
std::string EncryptedText(const char* type) {
  qvx_xmpp::IMMessageParam m;
  m.messageId = u"m1";
  m.from = u"alice@localhost/pc";
  m.to = u"bob@localhost";
  m.e2e.kind = qvx_xmpp::E2EActionParam::kContent;
  m.e2e.content.contentKind = qvx_xmpp::E2EContentInfo::kKind20;
  m.e2e.content.triples = {{"Y2lwaGVy", "bm9uY2U=", "dGFn"}};
  m.e2e.content.text1 = "kc_1";
  m.e2e.content.text2 = "serial-1";
  std::string stanza;
  // Expectations, not assertions, are used here because a fatal gtest assertion needs a void
  // function and this one returns the stanza.
  EXPECT_EQ(qvx_xmpp::StanzaCodec::Encode(m, &stanza), qvx_xmpp::StanzaError::kNone);
  EXPECT_EQ(stanza.find("<body"), std::string::npos);
  // The message type is set in the finished text. The searched piece is 13 characters long, so
  // exactly that attribute is swapped, for example for type="groupchat". Without a match the
  // stanza stays as encoded, since replace at npos would throw.
  const size_t at = stanza.find("type=\"normal\"");
  if (at != std::string::npos) stanza.replace(at, 13, std::string("type=\"") + type + "\"");
  return stanza;
}

TEST(ChatArchiveResultTest, AnEncryptedTextWithoutABodyIsReadAndABodilessPlainStanzaIsNot) {
  const struct {
    const char* what;
    std::string message;
    qvx_xmpp::ArchiveResultKind kind;
  } cases[] = {
      {"an encrypted text", EncryptedText("chat"), qvx_xmpp::ArchiveResultKind::kMessage},
      {"an encrypted room text in the own archive", EncryptedText("groupchat"),
       qvx_xmpp::ArchiveResultKind::kSkipped},
      {"a plain text",
       "<message from='alice@localhost/pc' to='bob@localhost' type='chat' id='m2'><body>hello</body></message>",
       qvx_xmpp::ArchiveResultKind::kMessage},
      {"a receipt without a body",
       "<message from='alice@localhost/pc' to='bob@localhost' type='chat' id='m3'>"
       "<received xmlns='urn:xmpp:receipts' id='m2'/></message>",
       qvx_xmpp::ArchiveResultKind::kSkipped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvx_xmpp::ArchiveResultRead read;
    // Starts at a kind that no case expects, so a reader that leaves the output untouched fails
    // each case.
    qvx_xmpp::ArchiveResultKind kind = qvx_xmpp::ArchiveResultKind::kNotResult;
    qvx_xmpp::ReadArchiveResultAnswer(Result(c.message), "bob@localhost", &read, &kind);
    EXPECT_EQ(kind, c.kind) << Result(c.message);
    if (kind == qvx_xmpp::ArchiveResultKind::kMessage) {
      // The message goes from alice@localhost/pc to bob@localhost and the account is bob, so the
      // peer is the sender with the resource cut off.
      EXPECT_EQ(read.peer, "alice@localhost");
    }
  }
  qvx_xmpp::ArchiveResultRead read;
  qvx_xmpp::ArchiveResultKind kind = qvx_xmpp::ArchiveResultKind::kNotResult;
  qvx_xmpp::ReadArchiveResultAnswer(Result(EncryptedText("chat")), "bob@localhost", &read, &kind);
  // Fatal on purpose: the record is worth reading only once the result was taken as a message.
  ASSERT_EQ(kind, qvx_xmpp::ArchiveResultKind::kMessage);
  EXPECT_EQ(read.record.e2e.content.text1, Hux::CStringA("kc_1"));
  EXPECT_EQ(read.record.e2e.content.triples.size(), 1u);
}

}  // namespace
}  // namespace xmpp_server_test
