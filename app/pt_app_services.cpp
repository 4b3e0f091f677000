#include "app/pt_app.h"

using namespace QV_webservice;
using namespace localshare_service;
using namespace pt_media;

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

int CQVPTApp::FetchPingList(Hux::CStringW&) { return 0; }

int CQVPTApp::GetRegisteredPhone(Hux::CStringW&, Hux::CStringW&) { return 0; }

int CQVPTApp::ProductOp0() { return 0; }

void CQVPTApp::OnPellwayLoginEvent63(intptr_t, intptr_t) { }
void CQVPTApp::OnPellwayLoginEvent64(intptr_t, const void*) { }
void CQVPTApp::OnPellwayLoginOp2(intptr_t) { }
void CQVPTApp::MergePellwayMeetingHistory(const Hux::CStringW&) { }
void CQVPTApp::OnPellwayLoginEvent65(intptr_t) { }

void CQVPTApp::OnGoogleTokenRefreshed(void*, int, const Hux::CStringW&, const Hux::CStringW&, uint32_t, intptr_t) { }
void CQVPTApp::OnGoogleAccessToken(void*, int, const Hux::CStringW&) { }
void CQVPTApp::OnGoogleUserProfile(void*, int, const void*) { }

void CQVPTApp::OnXmppMicroServiceEvent(intptr_t, intptr_t, intptr_t) { }
void CQVPTApp::GetXmppUserId(Hux::CStringW&) { }
int CQVPTApp::GetXmppToken(Hux::CStringA&) { return 0; }
int CQVPTApp::RequestXmppToken(Hux::CStringW&) { return 0; }
int CQVPTApp::CheckMessengerValue(intptr_t, intptr_t) { return 0; }

int CQVPTApp::QueryRoomAddress(const Hux::CStringW&, Hux::CStringW&) { return 0; }
int CQVPTApp::JoinByMeetingId(const Hux::CStringW&, int&) { return 0; }
int CQVPTApp::JoinByMeetingNumber(int64_t, int&) { return 0; }
int CQVPTApp::VerifyMeetingNumber(int64_t, Hux::CStringW&) { return 0; }
int CQVPTApp::LaunchWithRecord(const LaunchParameters&) { return 0; }
pt_media::IPTMediaAPI* CQVPTApp::GetMediaAPI() { return nullptr; }
void CQVPTApp::SetConfState(int) { }
void CQVPTApp::NotifyStep(int) { }
void CQVPTApp::UserStop() { }
IPTMonitorLogger* CQVPTApp::GetTracker() { return this; }
Hux::CStringW& CQVPTApp::GetMatchText(Hux::CStringW& out) { return out; }

int CQVPTApp::SendMediaAPIRequest(const MediaAPIRequest&, Hux::CStringW&) { return 0; }
