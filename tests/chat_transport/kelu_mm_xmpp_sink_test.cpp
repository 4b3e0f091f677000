// The session's messenger sink is declared for the messenger core to implement; the recording sink
// that session tests use implements every one of its operations.
#include "chat_transport/kelu_mm_xmpp_sink.h"

#include <type_traits>

#include "recording_mm_xmpp_sink.h"

static_assert(std::is_abstract_v<ns_kelu_messager::IKeluMMXmppSink>);
static_assert(!std::is_destructible_v<ns_kelu_messager::IKeluMMXmppSink>, "never deleted through the interface");
static_assert(!std::is_abstract_v<chat_transport_test::RecordingMMXmppSink>);
