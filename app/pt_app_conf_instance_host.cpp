/*
 * Gives the meeting instances their way into the running application through one static host
 * object. Calls that need the application look it up each time and answer null or 0 when there is
 * none; the others go to free functions. Removal compares addresses, so it clears only this object
 * and leaves another host in place.
 */
#include "app/pt_app_conf_instance_host.h"

#include "app/pt_app.h"
#include "hux/video_process_state.h"
#include "meetings/conf_instance_host.h"
#include "meetings/conf_launcher.h"
#include "scheduling/pt_meeting_mgr.h"
#include "signin/social_chat_domain.h"
#include "messenger_store/vaz_feature_hook.h"

namespace {

// Answers from whichever application object is current, so it never outlives one.
class PTAppConfInstanceHost final : public IConfInstanceHost {
 public:
  IQVPTAppUISink* GetUISink() override {
    CQVPTApp* app = GetPTApp();
    return app ? app->GetUISink() : nullptr;
  }
  void RunConfStartHook(CQVXConfInstance* instance) override {
    if (IsVazEdition()) RunVazFeatureHook(26, instance);
  }
  Hux::CStringW GetChatDomain() override { return GetSocialChatDomain(); }
  // The leading :: is needed; without it the method would call itself.
  int IsElevatorBroken() override { return ::IsElevatorBroken(); }
  void MarkVideoProcessExitCorrectly() override { Hux::KeluVideoProcess_ExitCorrectly(); }
  int SetSyncOutlookFreeBusy(int on) override {
    CQVPTApp* app = GetPTApp();
    CKLPTMeetingMgr* mgr = app ? app->MeetingMgr() : nullptr;
    return mgr ? mgr->SetSyncOutlookFreeBusy(on) : 0;
  }
};

PTAppConfInstanceHost g_host;

}  // namespace

void InstallPTAppConfInstanceHost() {
  if (!GetConfInstanceHost()) SetConfInstanceHost(&g_host);
}

void RemovePTAppConfInstanceHost() {
  if (GetConfInstanceHost() == &g_host) SetConfInstanceHost(nullptr);
}
