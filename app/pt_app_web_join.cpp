#include "app/conf_launch_options.h"
#include "app/pt_app.h"
#include "hux/number.h"
#include "meetings/conf_instance_mgr.h"
#include "qv_webservice/web_service_api.h"
#include "scheduling/pt_meeting_mgr.h"

namespace {
constexpr int64_t kOptionStart = 0x40;
constexpr int kConfLaunchRefusedCode = CQVXConfInstanceMgr::kLaunchPreloadRefused;
}  // namespace

int CQVPTApp::LaunchConfWithParams(int& outState, int actionKind, MeetingItem* item, int /*logFlag*/, int firstValue,
                                   int secondValue) {
  if (!item) return 0;
  ConfLaunchOptions options;
  options.actionKind = actionKind;
  options.firstLaunchValue = firstValue;
  options.secondLaunchValue = secondValue;
  if (confInstanceMgr_->LaunchConf(item, options, outState)) return 1;
  // A refused item stays ours: give it back rather than lose it.
  if (webService_) webService_->Iface1()->ReleaseMeetingItem(item);
  return 0;
}

void CQVPTApp::JoinMeetingWithParams(MeetingItem* item, int launchFlag, int resetFlag) {
  if (!item || !webService_) return;
  if (resetFlag) {
    confInstanceMgr_->SetExternalConfState(CQVXConfInstanceMgr::kStateNone);
    OnConfStateChanged(GetMeetingState());
  }
  if (!launchFlag) {
    webService_->Iface1()->ReleaseMeetingItem(item);
    return;
  }
  LeaveMeeting(Hux::CStringW(), u"Web Join");
  if (meetingMgr_) meetingMgr_->OnMeetingEnded();
  int kind = (item->GetOptionWordForJoin() & kOptionStart) ? kLaunchStart : kLaunchJoin;
  int outState = 0;
  if (!LaunchConfWithParams(outState, kind, item, 1, 0, 0) && outState == kConfLaunchRefusedCode)
    OnConfLaunchError(kConfLaunchRefusedCode, 0);
}
