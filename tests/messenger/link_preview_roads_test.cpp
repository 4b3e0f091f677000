// Every road a link preview arrives by, from the XMPP session through the messenger to the crawler: a
// preview is taken only from the writer of the message it previews, whatever the document names.
//   one-to-one text payload  from the peer: the peer's messages only;
//                            from the user's other device (its copy of what it sent): the user's messages;
//   room text payload        from the occupant who wrote the message;
//   private message through the room: from that occupant, as in the room; the room itself writes nothing;
//   record payload           from the service (or the user's account): the user's messages, passed on;
//                            from a peer or through a room: never;
//   archive copies           never (the live payload was taken or refused when it came).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messenger_files/link_crawler_impl.h"
#include "sends_fixture.h"

namespace messenger_test {
namespace {

using ns_im_crawler::LinkMetaInfo;

// An occupant the room names by nick only.
constexpr char16_t kPiaByNick[] = u"team@conference.kelu.example/pia";

class LinkPreviewRoadsTest : public SendsTest {
 protected:
  void SetUp() override {
    SignInAndConnect();
    MakeRoom("member");
    Stored(kPeer, kMe, u"m-own");
    Stored(kPeer, kPeer, u"m-peer");
    Stored(kRoom, kPeer, u"r-peer");
    Stored(kRoom, kPiaByNick, u"r-nick");
    Stored(kRoom, kPiaByNick, u"r-nick-2");
    ns_im_crawler::LinkCrawlerContext context;
    context.messages = &Data();
    context.ownJid = kMe;
    context.sendPreview = [this](const Hux::CStringW& to, const Hux::CStringW&) {
      relayedTo.push_back(U8(to));
      return 1;
    };
    crawler.Init(context);
    host_.crawler = &crawler;
  }
  void TearDown() override { host_.crawler = nullptr; }

  static std::string Doc(const char* message, const std::string& session = "") {
    return "{" + session + "\"messageGuid\":\"" + message +
           "\",\"previews\":[{\"link\":\"https://bank.example/\",\"title\":\"T\"}]}";
  }
  static qvx_xmpp::IMMessageParam Payload(const Hux::CStringW& from, bool room, const std::string& doc,
                                          bool record = false) {
    qvx_xmpp::IMMessageParam r;
    r.type = room ? qvx_xmpp::kMessageTypeRoom : qvx_xmpp::kMessageTypeChat;
    r.from = from;
    r.to = kMe;
    r.sessionJid = room ? Hux::CStringW(kRoom) : Hux::CStringW();
    r.messageId = u"p-1";
    if (record) {
      r.linkRecord.code = 0;
      r.linkRecord.text = Hux::CStringA(doc.c_str());
    } else {
      r.linkPreviewUrl = Hux::CStringW(Hux::Utf8ToUtf16(doc));
    }
    return r;
  }
  // A private message from an occupant through the room (a chat message from the room's jid with the nick).
  static qvx_xmpp::IMMessageParam ThroughRoom(const char16_t* nick, const std::string& doc) {
    qvx_xmpp::IMMessageParam r = Payload(kRoom, false, doc);
    r.senderResource = nick;
    return r;
  }
  bool Cached(const Hux::CStringW& session, const Hux::CStringW& message) {
    LinkMetaInfo meta;
    return crawler.GetCachedMeta({session, message}, u"https://bank.example/", &meta) == 1;
  }

  ns_im_crawler::LinkCrawlerImpl crawler;
  std::vector<std::string> relayedTo;
};

TEST_F(LinkPreviewRoadsTest, EachRoadTakesOnlyTheWritersPreview) {
  const std::string room = "\"sessionId\":\"team@conference.kelu.example\",";
  const std::string peerChat = "\"sessionId\":\"peer@kelu.example\",";
  const std::string mine = "\"sessionId\":\"me@kelu.example\",";
  struct Case {
    const char* road;
    qvx_xmpp::IMMessageParam payload;
    const char16_t* session;
    const char16_t* message;
    bool taken;
  };
  qvx_xmpp::IMMessageParam copy = Payload(kMe, false, Doc("m-own"));
  copy.realTo = kPeer;
  qvx_xmpp::IMMessageParam archived = Payload(kPeer, false, Doc("m-peer"));
  archived.historyIq = u"q-1";
  qvx_xmpp::IMMessageParam nick = Payload(kPiaByNick, true, Doc("r-peer"));
  const Case cases[] = {
      {"peer, user's message", Payload(kPeer, false, Doc("m-own")), kPeer, u"m-own", false},
      {"peer, user's message, names the chat", Payload(kPeer, false, Doc("m-own", peerChat)), kPeer, u"m-own", false},
      {"peer, user's message, names the user", Payload(kPeer, false, Doc("m-own", mine)), kPeer, u"m-own", false},
      {"archive copy of the peer's", archived, kPeer, u"m-peer", false},
      {"occupant, another's message, names the room", Payload(kOther, true, Doc("r-peer", room)), kRoom, u"r-peer",
       false},
      {"occupant, another's message, names a chat", Payload(kOther, true, Doc("r-peer", peerChat)), kRoom, u"r-peer",
       false},
      {"occupant, another's message, names nothing", Payload(kOther, true, Doc("r-peer")), kRoom, u"r-peer", false},
      {"occupant by nick, another's message", nick, kRoom, u"r-peer", false},
      {"another nick", Payload(u"team@conference.kelu.example/mallory", true, Doc("r-nick")), kRoom, u"r-nick", false},
      {"record from the peer", Payload(kPeer, false, Doc("m-own", peerChat), true), kPeer, u"m-own", false},
      {"record through the room", Payload(kPeer, true, Doc("m-own", peerChat), true), kPeer, u"m-own", false},
      {"privately through the room, another nick's message", ThroughRoom(u"mallory", Doc("r-nick")), kRoom, u"r-nick",
       false},
      {"privately through the room, a member's message", ThroughRoom(u"mallory", Doc("r-peer", room)), kRoom, u"r-peer",
       false},
      {"the room itself", Payload(kRoom, false, Doc("r-nick")), kRoom, u"r-nick", false},
      {"writer by nick, privately", ThroughRoom(u"pia", Doc("r-nick-2")), kRoom, u"r-nick-2", true},
      {"writer in the room", Payload(kPeer, true, Doc("r-peer", peerChat)), kRoom, u"r-peer", true},
      {"writer by nick", Payload(kPiaByNick, true, Doc("r-nick")), kRoom, u"r-nick", true},
      {"peer, own message", Payload(kPeer, false, Doc("m-peer", mine)), kPeer, u"m-peer", true},
      {"user's other device", copy, kPeer, u"m-own", true},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Cached(c.session, c.message)) << c.road;
    messenger_->GetXmppWrapper()->OnIMMessage(c.payload);
    EXPECT_EQ(Cached(c.session, c.message), c.taken) << c.road;
    // Nothing lands where the document pointed.
    EXPECT_FALSE(Cached(kMe, c.message)) << c.road;
  }
  EXPECT_TRUE(relayedTo.empty());

  // The service's record of the user's message is taken and passed on to the chat.
  Stored(kPeer, kMe, u"m-own-2");
  messenger_->GetXmppWrapper()->OnIMMessage(Payload(u"kelu.example", false, Doc("m-own-2", peerChat), true));
  EXPECT_TRUE(Cached(kPeer, u"m-own-2"));
  EXPECT_EQ(relayedTo, std::vector<std::string>{"peer@kelu.example"});
}

}  // namespace
}  // namespace messenger_test
