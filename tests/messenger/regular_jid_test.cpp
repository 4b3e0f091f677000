// Which jids are the service's own: the domain must be the deployment's XMPP host itself.

#include "messenger_fakes.h"

namespace messenger_test {
namespace {

class NoDomainHost : public MessengerHost {
 public:
  Hux::CStringW& GetXmppDomain(Hux::CStringW& out, int) override { return out = Hux::CStringW(); }
};

TEST_F(MessengerTest, RegularJidIsOneOfTheServiceHostOnly) {
  // Before Init there is no host to ask.
  EXPECT_EQ(messenger_->IsRegularJid(u"ann@chat.kelu.example"), 0);
  messenger_->Init(&host_, 1, nullptr, nullptr, nullptr);
  const struct {
    const char16_t* jid;
    int regular;
  } cases[] = {
      {u"ann@chat.kelu.example", 1},
      {u"ann@chat.kelu.example/pc_1", 1},
      {u"Ann@CHAT.Kelu.example", 1},
      {u"", 0},
      {u"ann", 0},
      {u"ann@", 0},
      {u"chat.kelu.example", 0},
      {u"@chat.kelu.example", 0},
      {u"ann@other.example", 0},
      {u"ann@chat.kelu.example.evil", 0},
      {u"ann@chat.kelu.examples", 0},
      {u"ann@evil-chat.kelu.example", 0},
      {u"ann@b@chat.kelu.example", 0},
      {u"ann@chat.kelu.example@evil", 0},
      {u"a/b@chat.kelu.example", 0},
      {u"ann@/chat.kelu.example", 0},
      {u"ann@ chat.kelu.example", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(messenger_->IsRegularJid(c.jid), c.regular) << U8(c.jid);

  // A deployment without an XMPP host has no regular jids.
  NoDomainHost bare;
  Make();
  messenger_->Init(&bare, 1, nullptr, nullptr, nullptr);
  EXPECT_EQ(messenger_->IsRegularJid(u"ann@chat.kelu.example"), 0);
  messenger_.reset();
}

}  // namespace
}  // namespace messenger_test
