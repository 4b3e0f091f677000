/*
 * Fetches the application's messenger object anew at each call and answers an empty text while
 * that is null.
 */
#include "messenger_store/signed_in_user.h"

#include "messenger_store/messager_util.h"

namespace ns_kelu_messager {

Hux::CStringW SignedInUserJid() {
  IKeluMessagerUtil* app = GetAppMessagerUtil();
  return app ? app->GetSignedInJidForStore() : Hux::CStringW();
}

}  // namespace ns_kelu_messager
