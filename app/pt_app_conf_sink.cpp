#include "app/pt_app.h"

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

void CQVPTApp::OnConfRelaunchBegin(int&) { }
void CQVPTApp::OnConfRelaunchResult(int) { }
void CQVPTApp::PostConfEvent5() { }
void CQVPTApp::OnConfReconnectResult(int) { }
void CQVPTApp::OnConfStateChanged(int) { }
void CQVPTApp::OnConfPListChanged(int, int, int, int) { }
void CQVPTApp::OnInviteFBBuddy(const Hux::CStringW&, int64_t, intptr_t, int) { }
void CQVPTApp::OnCallCommand(int, int, int) { }
void CQVPTApp::OnEndSetting(int) { }
void CQVPTApp::OnStartSetting(int) { }
void CQVPTApp::OnAddClientLog(int, const Hux::CStringW&) { }
void CQVPTApp::OnConfirmConfLeave(const Hux::CStringW&, int, int, int64_t) { }
void CQVPTApp::OnUnhandledKeyValue(const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnStartLoginWithMeeting(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, int64_t) { }
int CQVPTApp::OnPromptProxyAuth(int, const Hux::CStringW&, int, const Hux::CStringW&) { return 0; }
void CQVPTApp::OnStartRecording(int64_t, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnSaveChat(int64_t, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnUpgradeAccount(const Hux::CStringW&) { }
void CQVPTApp::OnJoinFailForForceUpdate(int64_t, const Hux::CStringW&) { }
void CQVPTApp::OnUserUploadPicture(const Hux::CStringW&) { }
void CQVPTApp::OnUserUpdateName(const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnLaunchConfParamUpdated(ConfLaunchParam*) { }
void CQVPTApp::OnCustomMessage(int, const void*, int) { }
void CQVPTApp::OnConfVTLSPrompt(const VTLSPromptRecord&) { }
void CQVPTApp::OnSIPCallMediaInfo(int, int, int, int, int, int, int, int, int) { }
void CQVPTApp::LogConfText(const Hux::CStringW&) { }
void CQVPTApp::LogConfLaunch(const Hux::CStringW&, int, int) { }
void CQVPTApp::OnConfStartFailed(const Hux::CStringW&, int, int) { }
void CQVPTApp::OnConfLaunchFailed(const Hux::CStringW&, int, int) { }
void CQVPTApp::OnConfRelaunchNote(int, int) { }
void CQVPTApp::OnConfRelaunchFailed(const Hux::CStringW&, int, int) { }
int CQVPTApp::RequestPreScheduledConfs(Hux::CStringW&, int) { return 0; }
MeetingItem* CQVPTApp::CreateMeetingItem() { return nullptr; }
void CQVPTApp::ReleaseMeetingItem(MeetingItem*) { }
int64_t CQVPTApp::ResolveMeetingString(const Hux::CStringW&) { return 0; }
ConfLaunchParam* CQVPTApp::CreateLaunchParam() { return nullptr; }
void CQVPTApp::ReleaseLaunchParam(ConfLaunchParam*) { }
IQVXPTUserProfile* CQVPTApp::GetConfUserProfile() { return nullptr; }
int CQVPTApp::SendWebInvitation(const Hux::CStringW&, const Hux::CStringW&, int&) { return 0; }
int CQVPTApp::SendCallInvitation(InvitationRecord&, int&) { return 0; }
int CQVPTApp::GetP2PTestInfo(int&, Hux::CStringW&, Hux::CStringW&, Hux::CStringW&, uint16_t&) { return 0; }
int CQVPTApp::GetSystemInfo(Hux::CStringW&) { return 0; }
int CQVPTApp::GetAccountLoginInfo(Hux::CStringW&, Hux::CStringW&, Hux::CStringW&, int&) { return 0; }
void CQVPTApp::OnConfJoined(int, int, int) { }
int CQVPTApp::OpenPostMeetingUrl(int, int, const Hux::CStringW&) { return 0; }
Hux::CStringW CQVPTApp::GetClientGUIDForMeeting() { return {}; }
void CQVPTApp::OnConfEvent46(int, int, int, int) { }
int CQVPTApp::IsUpgradeRequired() { return 0; }
void CQVPTApp::OnConfLaunchError(int, int) { }
int CQVPTApp::DecodeBase64Text(const Hux::CStringA&, Hux::CStringA&) { return 0; }
int CQVPTApp::GetJoinDisplayNameSink(Hux::CStringW&) { return 0; }
int CQVPTApp::OnConfForceUpdate(const std::vector<InviteeEntry>&, const Hux::CStringW&, const Hux::CStringW&, int64_t) { return 0; }
void CQVPTApp::OnJoinFailForForceUpdateEx(int64_t, const Hux::CStringW&) { }
Hux::CStringW& CQVPTApp::GetWebServiceString(Hux::CStringW& out) { return out; }
Hux::CStringW CQVPTApp::GetNotificationState() { return {}; }
int CQVPTApp::IsLoggedInSink() { return 0; }
int CQVPTApp::HasPendingAction() {
  return (uploadMemlogAction_ || uploadCrashDumpAction_ || updateInstallOptionAction_ || installDesktopShortcutAction_ ||
          monitorAndRecoverRoomsAction_)
             ? 1
             : 0;
}
void CQVPTApp::FillInvitationSender(WebInvitationSenderRecord&) { }
const TenStringRecord* CQVPTApp::GetLaunchHelperObject() { return nullptr; }
pt_media::IMediaAPIResponseHandler* CQVPTApp::GetMediaAPIResponseHandler() { return nullptr; }
Hux::CStringW CQVPTApp::GetDataProtectorPassword() { return {}; }
void CQVPTApp::OnConfProcessEnded() { }
