#include "app/pt_app_facade.h"

#include "app/pt_app.h"

int PTAppStartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag,
                       Hux::CStringW& outRequestId) {
  CQVPTApp* app = GetPTApp();
  return app ? app->StartDownload(url, localPath, flag, outRequestId) : 0;
}

intptr_t GetPTAppXmppBuddyValue(const Hux::CStringW& id) {
  CQVPTApp* app = GetPTApp();
  return app ? app->GetXmppBuddyValue(id) : 0;
}

void PTAppScheduleDataHelperRefresh() {
  if (CQVPTApp* app = GetPTApp()) app->ScheduleDataHelperRefresh();
}
