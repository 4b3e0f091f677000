// Read positions from the chat server: a full sync of every session's position, the newest read times of
// one session, and the XMPP session's question whether a message it just received is already read. The
// read-state cache reaches the stored sessions back through the two operations here.

#include <set>
#include <string>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/messenger.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

int32_t CKeluMessenger::SessionMarkSet(const Hux::CStringW& sessionKey, const Hux::CStringW& serverTimeText, int32_t) {
  return readState_.IsMessageRead(sessionKey, serverTimeText);
}

int32_t CKeluMessenger::SessionMarkSync(const std::vector<qvx_xmpp::ReadStateEntry>& positions) {
  const int64_t now = ServerNowMs();
  std::vector<ReadStateEntry> entries;
  entries.reserve(positions.size());
  for (const qvx_xmpp::ReadStateEntry& position : positions) {
    ReadStateEntry entry;
    entry.sessionId = position.sessionId;
    Hux::StringToInt64(position.serverTimeText, &entry.position);
    entry.archiveId = position.archiveId;
    entries.push_back(entry);
  }
  if (!readState_.Sink()) return 0;
  // A session the server keeps no position for was never read on another device (private storage holds one only
  // for chats read at least once): its messages keep the read state this device gave them.
  std::set<Hux::CStringW> listed;
  const int changed = readState_.Sync(entries, now, &listed);
  if (changed) RequestSessionListRefresh();
  PushUnlistedReadPositions(listed);
  return 0;
}

void CKeluMessenger::PushUnlistedReadPositions(const std::set<Hux::CStringW>& listed) {
  // Read here while the server could not be told (signed out, or the mark was lost with the connection): the server
  // learns it now, so the other devices do at their next sync. Listed sessions were settled by the sync itself.
  int pushed = 0;
  for (int i = 0; i < data_.GetSessionCount(); ++i) {
    CKeluChatSession* session = data_.GetSessionAt(i);
    if (!session || session->GetReadMarker() <= 0 || listed.count(session->GetSessionId())) continue;
    if (xmpp_.StorePrivateValue(session->GetSessionId(), Hux::FromUtf8(std::to_string(session->GetReadMarker())))) {
      ++pushed;
    }
  }
  if (pushed > 0) Hux::LogInfo("messenger", "read positions of %d chats the server did not name are stored", pushed);
}

int32_t CKeluMessenger::SessionMarkNewest(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& texts) {
  readState_.SetNewestTime(sessionId, texts);
  return 0;
}

int32_t CKeluMessenger::SessionMarkNewestEx(const Hux::CStringW& sessionId, const std::vector<Hux::CStringW>& texts,
                                            int32_t) {
  readState_.SetNewestTime(sessionId, texts);
  return 0;
}

ReadStateResult CKeluMessenger::GetSessionReadState(const ReadStateRecord& record) {
  ReadStateResult result;
  CKeluChatSession* session = data_.GetOrCreateSession(record.sessionId, nullptr);
  if (!session) return result;
  // The read message stored here is read up to in this device's order; another device's time for it is
  // not ours (a live copy is timed on arrival, the archive's by its stamp).
  result.position = record.position;
  if (CKeluMessage* read = data_.FindArchivedMessage(record.sessionId, record.archiveId)) {
    result.position = read->GetServerTimeMs();
  }
  int changed = 0;
  session->UpdateReadMarker(result.position, 0, &changed, &result.previousMarker);
  result.changed = changed;
  if (record.fromSync) {
    // This device read further than the server knows: tell it.
    if (result.previousMarker > result.position) {
      xmpp_.StorePrivateValue(record.sessionId, Hux::FromUtf8(std::to_string(result.previousMarker)));
    }
  } else if (changed) {
    RequestSessionListRefresh();
  }
  return result;
}

int CKeluMessenger::ResolveSessionJID(const Hux::CStringW& bareId, Hux::CStringW* jid) {
  if (!host_ || bareId.IsEmpty()) return 0;
  const Hux::CStringW domain = xmpp_.GetClientText();
  std::vector<Hux::CStringW> candidates = {bareId + u"@conference." + domain, bareId + u"@" + domain};
  // A server that keeps positions under the session jid names it whole.
  if (bareId.Find(u'@') >= 0) candidates = {bareId};
  for (const Hux::CStringW& candidate : candidates) {
    if (data_.GetOrCreateSession(candidate, nullptr)) {
      if (jid) *jid = candidate;
      return 1;
    }
  }
  return 0;
}

}  // namespace ns_kelu_messager
