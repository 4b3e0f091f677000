#pragma once
// Live chat messages as the receive benches hand them to the messenger, and a chat that grew long through the
// product's own receive road and store.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/fresh_account_messenger.h"
#include "hux/time.h"
#include "qvx_xmpp/stanza_codec.h"

namespace bench {

// A GUID-shaped id, as clients name messages and the server its archive's items: random, so that each message
// lands at a place of its own in the indexes that hold it.
inline std::string RandomGuid(std::mt19937_64& random, bool upper = true) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
    text += hex[random() & 15];
  }
  return text;
}

// A live message as the client hands it on: the server's stanza, and the id of the server's archive.
struct LiveMessage {
  std::string stanza;
  Hux::CStringW archiveId;
};

// `count` messages from `from` (a full jid) to `to`, from the random stream `seed` names.
inline std::vector<LiveMessage> LiveMessages(uint64_t seed, int count, const char16_t* from, const char16_t* to) {
  auto wide = [](const std::string& ascii) { return Hux::CStringW(std::u16string(ascii.begin(), ascii.end())); };
  std::mt19937_64 random(seed);
  std::vector<LiveMessage> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    qvx_xmpp::IMMessageParam r;
    r.type = qvx_xmpp::kMessageTypeChat;
    r.from = from;
    r.to = to;
    r.body = wide("live message number " + std::to_string(i) + " with some ordinary chat text");
    r.messageId = wide(RandomGuid(random));
    r.receiptRequested = 1;
    LiveMessage m;
    if (qvx_xmpp::StanzaCodec::Encode(r, &m.stanza) != qvx_xmpp::StanzaError::kNone) std::abort();
    m.archiveId = wide(RandomGuid(random, false));
    out.push_back(std::move(m));
  }
  return out;
}

// Hands each message to the session as the client does once it read it from the stream: the sender's resource
// cut off, the stanza id as the server-time text, the server's time (50 ms apart from `firstMs`) and the
// archive's id added. Unless `drain` is false, each comes in a drain of the stream of its own, as a live message
// does: the drain opens the commit its rows go in, and ends it.
inline void ReceiveLive(ns_kelu_messager::CKeluMMXmppWrapper* session, const std::vector<LiveMessage>& messages,
                        int64_t firstMs, bool drain = true) {
  int64_t ms = firstMs;
  for (const LiveMessage& m : messages) {
    qvx_xmpp::IMMessageParam r;
    if (qvx_xmpp::StanzaCodec::Decode(m.stanza, &r) != qvx_xmpp::StanzaError::kNone) std::abort();
    const std::u16string from = r.from.str();
    const size_t slash = from.find(u'/');
    r.senderResource = slash == std::u16string::npos ? Hux::CStringW() : Hux::CStringW(from.substr(slash + 1));
    r.from = Hux::CStringW(from.substr(0, slash));
    r.serverTimeText = r.messageId;
    const std::string text = std::to_string(ms += 50);
    r.serverTimeValue = Hux::CStringW(std::u16string(text.begin(), text.end()));
    r.archiveId = m.archiveId;
    if (drain) session->OnInboundBurstBegin();
    session->OnIMMessage(r);
    if (drain) session->OnInboundBurstEnd();
  }
}

// Makes the account of `me` under the data folder `folder` hold a chat of `count` messages from `from`, received
// through the messenger as a drain of the stream takes them (1,000 a commit), a day before now. The file is closed
// cleanly when this returns.
inline void SeedLongChat(const char16_t* me, const std::string& folder, const char16_t* from, int count) {
  constexpr int kDrain = 1000;
  FreshAccountMessenger road(me, folder);
  ns_kelu_messager::CKeluMMXmppWrapper* session = road.messenger->GetXmppWrapper();
  const int64_t firstMs = (Hux::Time::Now().ToTimeT() - 86400) * 1000;
  for (int done = 0; done < count; done += kDrain) {
    session->OnInboundBurstBegin();
    ReceiveLive(session, LiveMessages(done + 1, kDrain, from, me), firstMs + done * 50LL, false);
    session->OnInboundBurstEnd();
  }
  if (road.StoredRows() != count) {
    std::fprintf(stderr, "bench: the long chat holds %d messages, not %d\n", road.StoredRows(), count);
    std::abort();
  }
}

}  // namespace bench
