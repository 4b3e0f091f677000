#include <memory>

#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "qv_webservice/web_service_api.h"

// A user's web profile asked for by JID: the reply goes to the stored buddy and to the user interface.

namespace ns_kelu_messager {

namespace {

void CopyText(const OptionalText& from, Hux::CStringW* ui, OptionalText* stored) {
  if (!from.HasValue()) return;
  if (ui) *ui = from.Value();
  if (stored) stored->Set(from.Value());
}

}  // namespace

int CKeluMessenger::FetchUserProfile(const Hux::CStringW& jid, Hux::CStringW* requestId) {
  if (jid.IsEmpty()) return 0;
  QV_webservice::IWebServiceIface9* service = host_ ? host_->GetWebRequestService() : nullptr;
  if (!service) return 0;
  auto request = std::make_unique<MyFetchUserProfileRequest>(
      QV_webservice::HandleCallback::Bind(this, &CKeluMessenger::OnUserProfileReply));
  request->jid = jid;
  if (!service->SubmitRequest(request.get())) return 0;
  if (requestId) *requestId = request->requestId;
  request.release();  // the web-service module's until its reply
  return 1;
}

int CKeluMessenger::OnUserProfileReply(MyFetchUserProfileRequest* request) {
  std::unique_ptr<MyFetchUserProfileRequest> owned(request);
  if (!owned || !ui_) return 0;
  const UserProfileRecord& reply = owned->profile;
  UserProfileUIRecord ui;
  ui.result = owned->resultCode;
  ui.requestId = owned->requestId;
  ui.jid = owned->jid;
  StoredProfileRecord stored;
  stored.jid = owned->jid;
  CopyText(reply.email, &ui.texts[kUserProfileEmail], &stored.texts[kUserProfileEmail]);
  CopyText(reply.firstName, &ui.texts[kUserProfileFirstName], &stored.texts[kUserProfileFirstName]);
  CopyText(reply.lastName, &ui.texts[kUserProfileLastName], &stored.texts[kUserProfileLastName]);
  CopyText(reply.avatarUrl, &ui.texts[kUserProfileAvatarUrl], &stored.texts[kUserProfileAvatarUrl]);
  if (reply.value13.HasValue()) {
    ui.value = reply.value13.Value();
    stored.value.Set(reply.value13.Value());
  }
  CopyText(reply.displayName, &ui.texts[kUserProfileDisplayName], nullptr);
  CopyText(reply.text3, nullptr, &stored.texts[kUserProfilePhone]);
  CopyText(reply.text6, nullptr, &stored.texts[kUserProfileScreenName]);
  ApplyStoredProfile(stored);
  ui_->OnUserProfileFetched(ui);
  return 1;
}

// Only what the reply carried changes; a profile for an unknown JID adds no buddy.
void CKeluMessenger::ApplyStoredProfile(const StoredProfileRecord& record) {
  auto* buddy = dynamic_cast<CKeluBuddy*>(GetBuddyWithJID(record.jid, 0, 1));
  if (!buddy) return;
  const auto& t = record.texts;
  if (t[kUserProfileEmail].HasValue()) buddy->SetJidAndEmail(record.jid, t[kUserProfileEmail].Value());
  if (t[kUserProfileFirstName].HasValue()) buddy->SetFirstName(t[kUserProfileFirstName].Value());
  if (t[kUserProfileLastName].HasValue()) buddy->SetLastName(t[kUserProfileLastName].Value());
  if (t[kUserProfileAvatarUrl].HasValue()) buddy->SetAvatarUrl(t[kUserProfileAvatarUrl].Value());
  if (t[kUserProfilePhone].HasValue()) buddy->SetPhoneNumber(t[kUserProfilePhone].Value());
  if (t[kUserProfileScreenName].HasValue()) buddy->SetScreenName(t[kUserProfileScreenName].Value());
  if (record.value.HasValue()) buddy->SetStoredValue(record.value.Value());
  data_.SaveBuddy(buddy);
}

}  // namespace ns_kelu_messager
