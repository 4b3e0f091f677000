// The session's messenger sink is declared for the messenger core to implement; this keeps the
// declaration compiling with the records it names.
#include "chat_transport/kelu_mm_xmpp_sink.h"

#include <type_traits>

static_assert(std::is_abstract_v<ns_kelu_messager::IKeluMMXmppSink>);
static_assert(!std::is_destructible_v<ns_kelu_messager::IKeluMMXmppSink>, "never deleted through the interface");
