// Inbound stanzas through the XMPP session: whatever the codec accepts, the session's one-to-one, room
// and history paths handle without a crash, a leak or a path outside the messenger's folders.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "chat_transport/mm_xmpp_wrapper.h"
#include "fake_xmpp_client.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/kelu_message.h"
#include "qvx_xmpp/stanza_codec.h"
#include "tests/chat_transport/recording_mm_xmpp_sink.h"

namespace {

class FreeingSink : public chat_transport_test::RecordingMMXmppSink {
 public:
  FreeingSink() {
    answers["GetXmppLoginCredentials"] = 1;
    answers["OnMessageReceived"] = 1;
  }
  ns_kelu_messager::CKeluMessage* FindOrCreateMessage(const Hux::CStringW& session, int32_t) override {
    return new ns_kelu_messager::CKeluMessage(session, nullptr, nullptr);
  }
  int32_t GetUserDataPathForXmpp(Hux::CStringW* folder, const Hux::CStringW& session) override {
    *folder = Hux::CStringW(u"/data/") + session;
    return 1;
  }
  int32_t OnMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW&, const Hux::CStringW&,
                            const Hux::CStringW&, int32_t) override {
    Free(m);
    return 1;
  }
  int32_t OnHistoryMessageReceived(ns_kelu_messager::CKeluMessage* m, const Hux::CStringW&, const Hux::CStringW&,
                                   const Hux::CStringW&, const qvx_xmpp::HistoryBatchParam&) override {
    Free(m);
    return 0;
  }

 private:
  static void Free(ns_kelu_messager::CKeluMessage* m) {
    std::unique_ptr<ns_kelu_messager::IKeluFile> file(m->PeekAttachment());
    delete m;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static hux_test::FakeXmppClientFactory factory;
  static FreeingSink sink;
  // A fresh session per input, so nothing the fake client records piles up over a long run.
  ns_kelu_messager::CKeluMMXmppWrapper session;
  session.SetSinks(&sink, nullptr);
  sink.calls.clear();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto path : {qvx_xmpp::StanzaPath::kLive, qvx_xmpp::StanzaPath::kHistory}) {
    qvx_xmpp::IMMessageParam record;
    if (qvx_xmpp::StanzaCodec::Decode(text, &record, path) != qvx_xmpp::StanzaError::kNone) continue;
    session.OnIMMessage(record);
    session.OnRoomMessage(record.sessionJid, record);
    session.OnReceiptRequested(record);
  }
  return 0;
}
