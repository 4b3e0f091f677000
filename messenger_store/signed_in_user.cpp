#include "messenger_store/signed_in_user.h"

#include "app/pt_app.h"
#include "messenger/messenger.h"

namespace ns_kelu_messager {

Hux::CStringW SignedInUserJid() {
  CQVPTApp* app = GetPTApp();
  CKeluMessenger* messenger = app ? app->GetEnabledMessenger() : nullptr;
  return messenger ? messenger->GetMyJID() : Hux::CStringW();
}

}  // namespace ns_kelu_messager
