#pragma once
// Receives every result of the web-service module and routes it to its consumer.

#include "qv_webservice/web_service_sink.h"

class CQVPTWebServiceSink : public QV_webservice::IQVWebServiceSink {
 public:
  using Value = QV_webservice::Value;

  CQVPTWebServiceSink();
  ~CQVPTWebServiceSink() override;
  CQVPTWebServiceSink(const CQVPTWebServiceSink&) = delete;
  CQVPTWebServiceSink& operator=(const CQVPTWebServiceSink&) = delete;

  void OnTokenRefreshRequest() override;
  void OnServerConfigChanged(int flag, const TenStringRecord* config) override;
  void PostUIEvent38(Value a1, Value param) override;
  void PostUIEvent39(Value a1, Value param) override;
  void PostUIEvent40(Value a1, Value param) override;
  void PostUIEvent41(Value a1, Value param) override;
  void OnLoginResult(const LoginResult* result) override;
  void Op9(Value a1, Value a2) override;
  void OnMeetingListResult(Value a1, int resultCode, MeetingItem* const* items, int count) override;
  void OnMeetingHistoryResult(Value a1, int resultCode, const void* historyList, Value a4) override;
  void OnDeleteMeetingHistoryResult(Value a1, Value a2) override;
  void OnUpdateMeetingHistoryResult(Value a1, int flag) override;
  void GetClientStrings(Hux::CStringW& clientGuid, Hux::CStringW& computerName) override;
  void PostUIEvent2(Value a1, Value param, Value a3) override;
  void OnScheduleMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) override;
  void RelayToAppStub(Value a1, Value a2, Value a3, Value a4) override;
  void RelayToAppStub2(Value a1, Value a2, Value a3, Value a4) override;
  void Op19(Value a1, Value a2, Value a3, Value a4, Value a5) override;
  void OnMeetingRequestError(Value a1, Value a2, MeetingItem* item) override;
  void Op21(Value a1, Value a2, Value a3, Value a4) override;
  void Op22(Value a1, Value a2, Value a3) override;
  void Op23(Value a1, Value a2, Value a3) override;
  void Op24(Value a1, Value a2, Value a3) override;
  void OnEditMeetingResult(const Hux::CStringW& requestId, int resultCode, const void* answer) override;
  void Op26(Value a1, Value a2) override;
  void OnUserInfoResult(Value a1, int resultCode, IQVXLoginProfile* profile) override;
  void OnDeleteMeetingResult(const Hux::CStringW& requestId, int resultCode, uint32_t numberLow, uint32_t numberHigh) override;
  void OnNotificationResult(Value a1, Value a2, Value a3) override;
  void OnDownloadResult(const Hux::CStringW& url, const Hux::CStringW& localPath, int result) override;
  void Op31(Value a1, Value a2) override;
  void OnVersionInfoResult(const Hux::CStringW& requestId, const Hux::CStringW& version, const Hux::CStringW& notes, const Hux::CStringW& checksum, int flag) override;
  void Op33(Value a1, Value a2) override;
  void OnQuitRequest(const Hux::CStringW& requestId, int result) override;
  void Op35(Value a1, Value a2, Value a3) override;
  void OnRequestAnswered(const Hux::CStringW& requestId, int result) override;
  void OnPingListResult(Value a1, Value a2, Value a3) override;
  void OnConfInstanceEvent() override;
  void OnNotificationQueryResult(Value a1, Value a2, Value a3) override;
  void Op40(Value a1, Value a2, Value a3) override;
  void OnNewerVersionNotice(Value a1, Value a2, Value a3, Value a4, Value a5, Value a6, Value a7, Value a8, Value a9) override;
  int QueryUISink21(Value a1, Value a2, Value a3) override;
  void OnContactsResult(Value a1, Value a2, Value a3, Value a4, Value a5, Value a6, Value a7) override;
  void OnVerifyPhoneCodeResult(Value a1, Value a2) override;
  void OnUnregisterPhoneResult(Value a1, Value a2, Value a3, Value a4) override;
  void OnMatchPhoneContactsResult(Value a1, Value a2, Value a3) override;
  void OnMessengerSessionResult(const Hux::CStringW& requestId, int resultCode, const Hux::CStringW& text) override;
  void Op48(Value a1, Value a2, Value a3, Value a4, Value a5) override;
  void RelayMessengerResult(Value a1, Value a2, const void* list) override;
  void OnUpdateMeetingResult(Value a1, int resultCode, const void* answer) override;
  void OnUploadAvatarResult(const Hux::CStringW& requestId, const Hux::CStringW& localFile, int resultCode, IQVXLoginProfile* profile) override;
  void OnUpdateProfileResult(const Hux::CStringW& requestId, int resultCode, IQVXLoginProfile* profile) override;
  void OnFetchProfileResult(Value a1, int resultCode, IQVXLoginProfile* profile) override;
  void OnUserNameResult(int resultCode, const Hux::CStringW& first, const Hux::CStringW& second) override;
  void Op58(Value a1, Value a2) override;
  void Op59(Value a1, Value a2, Value a3, Value a4) override;
  void OnLocalShareResult(Value a1, Value a2, const Hux::CStringW& t1, const Hux::CStringW& t2, const Hux::CStringW& t3) override;
  void RelayToUISink3(Value a1, Value a2) override;
  void Op62(Value a1, Value a2) override;
  void Op63(Value a1, Value a2) override;
  void OnMeetingURLResult(const Hux::CStringW& requestId, Value a2) override;
  void Op65(Value a1, Value a2) override;
  void Op66(Value a1, Value a2, Value a3) override;
  void OnPendingRequestResult(const Hux::CStringW& requestId, Value a2, Value a3) override;};
