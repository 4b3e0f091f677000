#pragma once
// Sinks that answer every operation with its default, for tests that override only what they watch.

#include "qvx_xmpp/sink_defaults.h"

namespace hux_test {

using StubQVXXmppClientSink = qvx_xmpp::DefaultQVXXmppClientSink;
using StubQVXXmppBuddyListMgrSink = qvx_xmpp::DefaultQVXXmppBuddyListMgrSink;
using StubQVXXmppPresenceMgrSink = qvx_xmpp::DefaultQVXXmppPresenceMgrSink;
using StubQVXXmppIMMgrSink = qvx_xmpp::DefaultQVXXmppIMMgrSink;
using StubQVXGroupChatMgrSink = qvx_xmpp::DefaultQVXGroupChatMgrSink;

}  // namespace hux_test
