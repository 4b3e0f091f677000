// The server's clock, read at each login: the server-adjusted now is counted on from it.

#include <string>

#include "hux/log.h"
#include "hux/time.h"
#include "qvx_xmpp/server_clock.h"
#include "qvx_xmpp/strophe_answers.h"
#include "qvx_xmpp/strophe_client_factory.h"
#include "strophe_client.h"
#include "strophe_stanza.h"

namespace qvx_xmpp {

using namespace strophe;

namespace {

constexpr char kNsTime[] = "urn:xmpp:time";

int64_t WallMs() { return (Hux::Time::Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000; }

bool ReadServerTime(xmpp_stanza_t* answer, int64_t* ms, int64_t* precisionMs) {
  if (!answer || Attr(answer, "type") != "result") return false;
  xmpp_stanza_t* time = xmpp_stanza_get_child_by_name_and_ns(answer, "time", kNsTime);
  const std::string utc = ChildText(time, "utc");
  int64_t value = 0;
  // Before 2001 or after 2200 is no server's clock.
  if (!ParseXmppTimeStamp(utc, &value) || value < 978307200000 || value > 7258118400000) return false;
  *ms = value;
  *precisionMs = utc.find('.') != std::string::npos ? 1 : 1000;
  return true;
}

}  // namespace

bool ReadServerTimeAnswer(const std::string& stanza, int64_t* ms, int64_t* precisionMs) {
  *ms = 0;
  *precisionMs = 0;
  return ReadStanzaText(stanza, [&](xmpp_stanza_t* parsed) { return ReadServerTime(parsed, ms, precisionMs); });
}

int64_t ServerClockOffsetMs(int64_t serverMs, int64_t precisionMs, int64_t sentMs, int64_t answeredMs) {
  if (answeredMs < sentMs || precisionMs < 1) return 0;
  // The server read its clock while the question was out: between these two, the offset is right.
  const int64_t lowest = serverMs - answeredMs;
  const int64_t highest = serverMs + precisionMs - sentMs;
  if (lowest > 0) return lowest;
  if (highest < 0) return highest;
  return 0;
}

void StropheClient::FetchServerTimeForLogin() {
  const std::string id = NextId();
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "get", id.c_str());
  xmpp_stanza_set_to(iq, domain_.c_str());
  AddChild(ctx_, iq, "time", kNsTime);
  Pending pending;
  pending.kind = Pending::kServerTime;
  pending.jid = domain_;
  SendIq(iq, std::move(pending));
}

void StropheClient::OnServerTimeAnswer(const Pending& pending, xmpp_stanza_t* stanza, bool ok) {
  int64_t serverMs = 0;
  int64_t precisionMs = 0;
  // A server that does not tell its time leaves the base as it was.
  if (!ok || !ReadServerTime(stanza, &serverMs, &precisionMs)) return;
  // The round trip by the monotonic clock: a step of the wall clock while the question was out is no delay.
  const int64_t answeredMs = WallMs();
  const int64_t sentMs = answeredMs - (Hux::TimeTicks::Now() - pending.sent).InMilliseconds();
  const int64_t offsetMs = ServerClockOffsetMs(serverMs, precisionMs, sentMs, answeredMs);
  if (offsetMs != 0) {
    Hux::LogInfo("xmpp", "the chat server's clock is %s ms ahead of ours", std::to_string(offsetMs));
  }
  Hux::Time::MM_InitWithServerTime(Hux::Time::Now() + Hux::TimeDelta::FromMilliseconds(offsetMs));
}

}  // namespace qvx_xmpp
