#pragma once
// A query of the account's message archive on the chat server (XEP-0313). Every archived chat message the
// query finds reaches the IM sink's OnIMMessage as a live record would, marked with the request id as its
// history marker (`historyIq`), its server time the archive's stamp and no receipt asked for; a copy the
// store already holds is dropped there by its message id. The end of the query is one
// IQVXXmppClientSink::OnHistorySyncProgress (request id, an ArchiveEnd code, {first, last archive id}),
// then OnHistorySyncDone (request id).

#include <cstdint>

#include "hux/cstring.h"

namespace qvx_xmpp {

struct ArchiveQuery {
  static constexpr int32_t kMaxPageSize = 100;
  static constexpr int32_t kMaxPages = 1000;

  Hux::CStringW with;     // one conversation (a bare jid); empty: every conversation of the account
  int64_t startMs = 0;    // archived at or after (server clock, ms since the epoch); 0: no bound
  int64_t endMs = 0;      // archived at or before; 0: no bound
  Hux::CStringW afterId;  // page forward from this archive id; empty: from the start bound
  // Newest first: pages before `beforeId` (empty: from the newest), followed back until pageSize chat messages
  // came or maxPages were asked; the end names {oldest archive id reached, newest archive id}.
  bool backward = false;
  Hux::CStringW beforeId;
  int32_t pageSize = kMaxPageSize;  // 1..kMaxPageSize
  int32_t maxPages = 1;             // forward pages followed within one request, 1..kMaxPages
};

// Codes of the query's end.
constexpr int32_t kArchiveComplete = 0;  // nothing more in the archive past the last page
constexpr int32_t kArchiveFailed = 1;    // refused by the server or a malformed answer
// A query cut by the connection's end reports nothing: ask again after the next login.
constexpr int32_t kArchiveMore = 2;  // stopped at maxPages; continue after the last id

}  // namespace qvx_xmpp
