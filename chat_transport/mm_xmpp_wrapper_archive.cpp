// The server's message archive: catch-up after a login and history pages share this one query.

#include <utility>

#include "chat_transport/mm_xmpp_wrapper.h"

namespace ns_kelu_messager {

bool CKeluMMXmppWrapper::QueryArchive(const qvx_xmpp::ArchiveQuery& query, Hux::CStringW* requestId) {
  if (requestId) *requestId = Hux::CStringW();
  if (!LoggedInClient()) return false;
  return client_->QueryArchive(query, requestId) == 0;
}

void CKeluMMXmppWrapper::FollowStoredMessage(const Hux::CStringW& peer, const Hux::CStringW& archiveId, int64_t ms) {
  if (client_) client_->FollowStoredMessage(peer, archiveId, ms);
}

void CKeluMMXmppWrapper::AskStoredMessagesWith(qvx_xmpp::IQVXXmppClient::StoredMessageAsker asker) {
  if (client_) client_->AskStoredMessagesWith(std::move(asker));
}

}  // namespace ns_kelu_messager
