#include "signin/web_service_sink.h"

// Results reach no consumer until the routing table is filled in.
using namespace QV_webservice;

CQVPTWebServiceSink::CQVPTWebServiceSink() = default;
CQVPTWebServiceSink::~CQVPTWebServiceSink() = default;

void CQVPTWebServiceSink::OnTokenRefreshRequest() { }
void CQVPTWebServiceSink::OnServerConfigChanged(int, const TenStringRecord*) { }
void CQVPTWebServiceSink::PostUIEvent38(Value, Value) { }
void CQVPTWebServiceSink::PostUIEvent39(Value, Value) { }
void CQVPTWebServiceSink::PostUIEvent40(Value, Value) { }
void CQVPTWebServiceSink::PostUIEvent41(Value, Value) { }
void CQVPTWebServiceSink::OnLoginResult(const LoginResult*) { }
void CQVPTWebServiceSink::Op9(Value, Value) { }
void CQVPTWebServiceSink::OnMeetingListResult(Value, int, MeetingItem* const*, int) { }
void CQVPTWebServiceSink::OnMeetingHistoryResult(Value, int, const void*, Value) { }
void CQVPTWebServiceSink::OnDeleteMeetingHistoryResult(Value, Value) { }
void CQVPTWebServiceSink::OnUpdateMeetingHistoryResult(Value, int) { }
void CQVPTWebServiceSink::GetClientStrings(Hux::CStringW&, Hux::CStringW&) { }
void CQVPTWebServiceSink::PostUIEvent2(Value, Value, Value) { }
void CQVPTWebServiceSink::OnScheduleMeetingResult(const Hux::CStringW&, int, const void*) { }
void CQVPTWebServiceSink::RelayToAppStub(Value, Value, Value, Value) { }
void CQVPTWebServiceSink::RelayToAppStub2(Value, Value, Value, Value) { }
void CQVPTWebServiceSink::Op19(Value, Value, Value, Value, Value) { }
void CQVPTWebServiceSink::OnMeetingRequestError(Value, Value, MeetingItem*) { }
void CQVPTWebServiceSink::Op21(Value, Value, Value, Value) { }
void CQVPTWebServiceSink::Op22(Value, Value, Value) { }
void CQVPTWebServiceSink::Op23(Value, Value, Value) { }
void CQVPTWebServiceSink::Op24(Value, Value, Value) { }
void CQVPTWebServiceSink::OnEditMeetingResult(const Hux::CStringW&, int, const void*) { }
void CQVPTWebServiceSink::Op26(Value, Value) { }
void CQVPTWebServiceSink::OnUserInfoResult(Value, int, IQVXLoginProfile*) { }
void CQVPTWebServiceSink::OnDeleteMeetingResult(const Hux::CStringW&, int, uint32_t, uint32_t) { }
void CQVPTWebServiceSink::OnNotificationResult(Value, Value, Value) { }
void CQVPTWebServiceSink::OnDownloadResult(const Hux::CStringW&, const Hux::CStringW&, int) { }
void CQVPTWebServiceSink::Op31(Value, Value) { }
void CQVPTWebServiceSink::OnVersionInfoResult(const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&, int) { }
void CQVPTWebServiceSink::Op33(Value, Value) { }
void CQVPTWebServiceSink::OnQuitRequest(const Hux::CStringW&, int) { }
void CQVPTWebServiceSink::Op35(Value, Value, Value) { }
void CQVPTWebServiceSink::OnRequestAnswered(const Hux::CStringW&, int) { }
void CQVPTWebServiceSink::OnPingListResult(Value, Value, Value) { }
void CQVPTWebServiceSink::OnConfInstanceEvent() { }
void CQVPTWebServiceSink::OnNotificationQueryResult(Value, Value, Value) { }
void CQVPTWebServiceSink::Op40(Value, Value, Value) { }
void CQVPTWebServiceSink::OnNewerVersionNotice(Value, Value, Value, Value, Value, Value, Value, Value, Value) { }
int CQVPTWebServiceSink::QueryUISink21(Value, Value, Value) { return 0; }
void CQVPTWebServiceSink::OnContactsResult(Value, Value, Value, Value, Value, Value, Value) { }
void CQVPTWebServiceSink::OnVerifyPhoneCodeResult(Value, Value) { }
void CQVPTWebServiceSink::OnUnregisterPhoneResult(Value, Value, Value, Value) { }
void CQVPTWebServiceSink::OnMatchPhoneContactsResult(Value, Value, Value) { }
void CQVPTWebServiceSink::OnMessengerSessionResult(const Hux::CStringW&, int, const Hux::CStringW&) { }
void CQVPTWebServiceSink::Op48(Value, Value, Value, Value, Value) { }
void CQVPTWebServiceSink::RelayMessengerResult(Value, Value, const void*) { }
void CQVPTWebServiceSink::OnUpdateMeetingResult(Value, int, const void*) { }
void CQVPTWebServiceSink::OnUploadAvatarResult(const Hux::CStringW&, const Hux::CStringW&, int, IQVXLoginProfile*) { }
void CQVPTWebServiceSink::OnUpdateProfileResult(const Hux::CStringW&, int, IQVXLoginProfile*) { }
void CQVPTWebServiceSink::OnFetchProfileResult(Value, int, IQVXLoginProfile*) { }
void CQVPTWebServiceSink::OnUserNameResult(int, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTWebServiceSink::Op58(Value, Value) { }
void CQVPTWebServiceSink::Op59(Value, Value, Value, Value) { }
void CQVPTWebServiceSink::OnLocalShareResult(Value, Value, const Hux::CStringW&, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTWebServiceSink::RelayToUISink3(Value, Value) { }
void CQVPTWebServiceSink::Op62(Value, Value) { }
void CQVPTWebServiceSink::Op63(Value, Value) { }
void CQVPTWebServiceSink::OnMeetingURLResult(const Hux::CStringW&, Value) { }
void CQVPTWebServiceSink::Op65(Value, Value) { }
void CQVPTWebServiceSink::Op66(Value, Value, Value) { }
void CQVPTWebServiceSink::OnPendingRequestResult(const Hux::CStringW&, Value, Value) { }
