// Received deletion and edit records, read positions and invitation record texts through the messenger:
// whatever strings a peer or the server puts in them, the messenger applies them or refuses them without a
// crash, a leak or a change by someone who may not make it. Input: fields separated by newlines.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fake_xmpp_client.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_message.h"
#include "tests/messenger_store/store_fakes.h"

namespace {

using ns_kelu_messager::CKeluMessage;
using ns_kelu_messager::CKeluMessenger;

constexpr char16_t kMe[] = u"me@kelu.example";
constexpr char16_t kPeer[] = u"peer@kelu.example";

struct World {
  World() {
    host.jid = kMe;
    messenger->Init(&host, 1, nullptr, nullptr, nullptr);
    MessengerUserInfo info;
    info.jid = kMe;
    messenger->ApplyUserInfo(info);
    messenger->GetMessengerData()->AddOrUpdateBuddy(kPeer, {}, {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  }
  // Keeps a peer's and an own message stored for the records to name.
  void Restock() {
    for (const char16_t* id : {u"m-1", u"m-2"}) {
      if (messenger->GetMessengerData()->FindMessage(kPeer, id)) continue;
      auto* m = new CKeluMessage(kPeer, nullptr, nullptr);
      const bool own = id[2] == u'2';
      m->SetSenderJid(own ? kMe : kPeer);
      m->SetReceiverJid(own ? kPeer : kMe);
      m->SetMessageId(id);
      m->SetBodyText(u"x");
      m->SetServerTimeText(u"1700000000000");
      m->SetTime(Hux::Time::Now());
      messenger->OnMessageReceived(m, {}, {}, {}, 0);
    }
  }

  store_test::StoreEnv env;
  hux_test::FakeXmppClientFactory factory;
  model_test::FakeMessagerUtil host;
  std::unique_ptr<CKeluMessenger> messenger = std::make_unique<CKeluMessenger>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  world.Restock();
  std::vector<Hux::CStringW> f(12);
  std::vector<std::string> narrow(12);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (size_t i = 0; i < f.size() && start <= text.size(); ++i) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    narrow[i] = std::string(text.substr(start, end - start));
    f[i] = Hux::FromUtf8(narrow[i]);
    start = end + 1;
  }
  CKeluMessenger& m = *world.messenger;

  qvx_xmpp::IMMessageParam r;
  r.from = f[0];
  r.senderResource = f[1];
  for (int i = 0; i < 8; ++i) r.updateReference.texts[i] = f[2 + i];
  m.OnMessageUpdateRecord(f[0], r);
  m.ApplyMessageUpdateRecord(r.updateReference);

  r.extensionUpdate.messageId = f[7];
  r.extensionUpdate.newText = f[8];
  r.extensionUpdate.text3 = f[9];
  r.extensionUpdate.sessionId = f[2];
  r.extensionUpdate.text9 = f[6];
  r.extensionUpdate.text10 = f[10];
  m.OnMessageExtensionRecord(f[0], r);

  m.SessionMarkSync({{f[2], f[8], f[9]}, {f[3], f[10], f[0]}, {f[11], f[11], {}}});
  m.SessionMarkNewest(f[2], {f[8], f[10]});
  m.SessionMarkSet(f[3], f[8], 0);

  int64_t number = 0;
  int32_t video = 0;
  CKeluMessenger::ParseInvitationRecord(Hux::CStringA(narrow[11].c_str()), &number, &video);
  return 0;
}
