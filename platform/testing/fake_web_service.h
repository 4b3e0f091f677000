#pragma once
// In-process stand-in for the host's web-service module.
//
// - Every call is appended to a call log {iface, place, args as text}.
// - Each call answers at once by rule per (iface, place); by default "accepted" (1), and calls that
//   start a request write the next request id ("req-1", "req-2", ...) into their out text.
// - Accepted request records (interface 9, place 0) are kept until the test completes them with
//   Complete(id, fill); their OnRequestDone then runs later on the main loop, never inside a call.
// - Sink(fn) queues a result for the registered sink (place 30), delivered on the main loop, optionally
//   after a delay on the platform clock; nothing is delivered after the module was stopped (place 17).
// - Base64 (places 1 to 3) is real.
// The call log holds arguments as passed, secrets included, so tests can check them; whatever prints
// it outside a test must mask passwords, tokens and client secrets.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "platform/testing/fake_file_service.h"
#include "qv_webservice/invitation_factory.h"
#include "qv_webservice/meeting_item.h"
#include "qv_webservice/web_service_api.h"

namespace hux_test {

class E2EKeyDirectory;

// Interface numbers of the call log besides 0 (main) and 1 to 9.
constexpr int kWsMain = 0;
constexpr int kWsPartner = 10;
constexpr int kWsGoogleAPI = 11;
constexpr int kWsLaunchHelper = 12;
constexpr int kWsPartnerUserAPI = 13;
constexpr int kWsMaintenance = 14;

// The values of one metrics item as sent, by setter name ("im_sent", ..., "jid", "time_start").
using MetricsItemValues = std::map<std::string, std::string>;
// The meeting interface; its places in declaration order (0 CreateMeetingItem ... 17 GetWebToken).
constexpr int kWsMeeting = 15;
// The call interface (GetCallInterface), its places 0 to 4; the main interface logs GetCallInterface as place
// 66, PassListValues as 64, PassTwoValues as 65 and ResolveContact as 67, and the phone and contacts requests
// as 68 RegisterPhoneNumber, 69 RemovePhoneRegistration, 70 VerifyPhoneNumber and 71 MatchContacts (entries
// as "[name:phone ...]"); each starts a request.
constexpr int kWsCallInterface = 16;

struct WsCall {
  int iface = 0;
  int place = 0;
  std::string args;  // texts quoted, numbers in decimal, pointers as "null" or "ptr"
};

class FakeWebService : public QV_webservice::IQVWebServiceAPI {
 public:
  using Value = QV_webservice::Value;
  using SinkFn = std::function<void(QV_webservice::IQVWebServiceSink*)>;
  using FillFn = std::function<void(QV_webservice::BaseRequest*)>;

  FakeWebService();
  ~FakeWebService();
  FakeWebService(const FakeWebService&) = delete;
  FakeWebService& operator=(const FakeWebService&) = delete;

  // Call log.
  const std::vector<WsCall>& calls() const { return calls_; }
  std::vector<WsCall> CallsTo(int iface, int place) const;
  int CountCalls(int iface, int place) const;
  void ClearCalls() { calls_.clear(); }

  // Rules for the immediate answer of (iface, place).
  void SetAnswer(int iface, int place, int64_t answer);
  // The text an out argument receives, or the text an operation returns.
  void SetAnswerText(int iface, int place, const Hux::CStringW& text);
  // Runs after the call is logged and answered (e.g. to queue its result with Sink).
  void OnCall(int iface, int place, std::function<void(const WsCall&)> hook);
  void ClearRules();

  // Objects handed out.
  void SetCryptoService(IE2ECryptoService* crypto) { crypto_ = crypto; }
  // End-to-end requests (1001, 1002, 1005, 1007) accepted while a directory is set are completed from it.
  void SetE2EDirectory(E2EKeyDirectory* directory) { e2e_directory_ = directory; }
  // Message queries (1003) accepted once this is set are completed with the stanzas stored for the queried
  // session (result 0; a session without any gets an empty reply).
  void SetStoredMessages(std::map<Hux::CStringW, std::vector<Hux::CStringA>> stanzas) {
    stored_messages_ = std::move(stanzas);
    answer_message_queries_ = true;
  }
  // Requests of the type accepted once this is set are completed on the main loop through `fill` (null: no
  // longer).
  void SetRequestAnswerer(int32_t typeCode, FillFn fill) {
    if (fill) {
      answerers_[typeCode] = std::move(fill);
    } else {
      answerers_.erase(typeCode);
    }
  }
  // How many uploads interface 6 operation 3 starts when it answers nonzero (1 unless set).
  void SetMemoryLogUploads(int count) { memory_log_uploads_ = count; }
  void SetClientDataObject(void* object) { client_data_ = object; }
  // Meeting items are FakeMeetingItem objects unless a factory is set; those handed out and not given back
  // are freed with the stand-in.
  void SetMeetingItemFactory(std::function<MeetingItem*()> create, std::function<void(MeetingItem*)> release);
  int live_meeting_items() const { return static_cast<int>(items_.size()); }
  // New meeting items list these primary call servers (and their addresses as the servers shown).
  void SetCallOutServers(std::vector<CallOutServerText> primary) { call_out_primary_ = std::move(primary); }
  void SetConfLaunchParamFactory(std::function<ConfLaunchParam*()> create,
                                 std::function<void(ConfLaunchParam*)> release);
  // Fills the record for place 0; without one the record stays as it came.
  void SetLaunchParser(std::function<void(const Hux::CStringW&, LaunchParameters*)> parser);
  void SetEntries(std::vector<QV_webservice::WebServiceEntry> entries) { entries_ = std::move(entries); }

  // The file service handed out by place 27.
  FakeFileService& file_service() { return file_service_; }

  // What the module was given.
  QV_webservice::IQVWebServiceSink* sink() const { return sink_; }
  QV_webservice::IKeluAppInstance* app_instance() const { return app_instance_; }
  QV_webservice::IKeluGoogleAPISink* google_sink() const { return google_sink_; }
  QV_webservice::IKeluFileServiceSink* file_service_sink() const { return file_sink_; }
  QV_webservice::IXmppMicroServiceSink* xmpp_sink() const { return xmpp_sink_; }
  QV_webservice::IKeluVAZWebAPISink* partner_sink() const { return partner_sink_; }
  const Hux::CStringW& data_protector_password() const { return password_; }
  bool stopped() const { return stopped_; }

  // Requests.
  std::vector<std::string> PendingRequestIds() const;
  // Deletes the accepted requests not handed back. Their code lives in the module, so a host calls this once
  // the module has stopped and before it unloads it (the destructor would run them after the unload).
  void ReleaseRequests();
  QV_webservice::BaseRequest* PendingRequest(const std::string& id) const;
  // The id given by the latest call that started a request; empty before any.
  const std::string& last_request_id() const { return last_request_id_; }
  // Queues the completion of an accepted request: later on the main loop, fill runs (set resultCode and
  // the answer there), then OnRequestDone. False when the id is not pending or already completing.
  bool Complete(const std::string& id, FillFn fill = {}, int delayMs = 0);
  // Queues a call on the registered sink, later on the main loop. Without a delay it may be called
  // from another thread (as download progress comes); everything else belongs to the main thread.
  void Sink(SinkFn deliver, int delayMs = 0);

  // IQVWebServiceAPI.
  int ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out) override;
  int Base64Encode(const void* data, int length, char** buffer, int* bufferLength) override;
  int Base64Decode(const char* text, int length, char** buffer, int* bufferLength) override;
  void FreeBuffer(void* buffer) override;
  int TransformLinkText(const Hux::CStringA& in, Hux::CStringA& out) override;
  int DecodeLaunchText(const Hux::CStringA& in, Hux::CStringA& out, int flag) override;
  int ConfirmVTLSCertificate(const void* record, int accept, int permanent) override;
  void SetAppInstance(QV_webservice::IKeluAppInstance* app) override;
  Value Op13(Value a, Value b) override;
  Hux::CStringW GetWebDomain() override;
  void Stop(int flag) override;
  void SetGoogleAPISink(QV_webservice::IKeluGoogleAPISink* sink) override;
  QV_webservice::IKeluGoogleAPI* GetGoogleAPI() override;
  void SetFileServiceSink(QV_webservice::IKeluFileServiceSink* sink) override;
  QV_webservice::IKeluFileService* GetFileService() override;
  void SetXmppMicroServiceSink(QV_webservice::IXmppMicroServiceSink* sink) override;
  void SetSink(QV_webservice::IQVWebServiceSink* sink) override;
  int GetWebAccessKey(Hux::CStringW& key) override;
  IE2ECryptoService* GetCryptoService() override;
  void SetDataProtectorPassword(const Hux::CStringW& password) override;
  void* GetClientDataObject() override;
  using QV_webservice::IQVWebServiceAPI::StartDownload;
  int StartDownload(const Hux::CStringW& url, const Hux::CStringW& localPath, int flag, Hux::CStringW& requestId,
                    QV_webservice::IFNAdvDownloadingProgress* progress) override;
  // The progress sink the download of that request id was started with (null: none, or no such download).
  QV_webservice::IFNAdvDownloadingProgress* download_progress(const Hux::CStringW& requestId) const;
  void NotifyBusyInMeeting() override;
  void NotifyMeetingEnded() override;
  void SetInMeeting(int inMeeting) override;
  int SendEmailInvitation(const Hux::CStringW& meetingId, const Hux::CStringW& inviter, const Hux::CStringW& emails,
                          const Hux::CStringW& text) override;
  int RequestReleaseNotes(Hux::CStringW& out, int flag) override;
  int RequestPingList(Hux::CStringW& requestId, int flag) override;
  Value Op52(Value a, Value b, Value c) override;
  void SetOption54(Value value) override;
  Value Op57(Value a, Value b) override;
  int SyncTextPair(Hux::CStringW& out) override;
  Value Op61(Value a, Value b) override;
  Hux::CStringW GetText63() override;

  QV_webservice::IWebServiceIface1* Iface1() override;
  QV_webservice::IWebServiceIface2* Iface2() override;
  QV_webservice::IWebServiceIface3* Iface3() override;
  QV_webservice::IWebServiceIface4* Iface4() override;
  QV_webservice::IWebServiceIface5* Iface5() override;
  QV_webservice::IWebServiceIface6* Iface6() override;
  QV_webservice::IWebServiceIface7* Iface7() override;
  QV_webservice::IWebServiceIface8* Iface8() override;
  QV_webservice::IWebServiceIface9* Iface9() override;
  QV_webservice::IWebServicePartnerIface* IfacePartner() override;
  QV_webservice::IWebServiceMaintenance* IfaceMaintenance() override;

  // Maintenance interface (kWsMaintenance): the update sinks added and not removed, the progress
  // interface of the latest package download, and every metrics batch sent, item by item.
  std::vector<QV_webservice::IUpdateServiceSink*> update_sinks() const;
  QV_webservice::IFNAdvDownloadingProgress* package_progress() const;
  const std::vector<std::vector<MetricsItemValues>>& sent_metrics() const;
  int live_metrics_batches() const;
  QV_webservice::IWebServiceMeetingAPI* MeetingAPI() override;

  // Synchronous HTTP (any thread): sent for real over plain HTTP; each request is kept (not in the call log,
  // which belongs to the main thread).
  struct SyncUrlRequest {
    std::string url;
    std::vector<std::string> headers;
    std::string body;
  };
  int SendSyncUrlRequest(const Hux::CStringW& url, const Hux::CStringW* headers, int headerCount,
                         const Hux::CStringA& body, Hux::CStringA& response) override;
  std::vector<SyncUrlRequest> sync_url_requests() const;
  QV_webservice::IWebServiceCallInterface* GetCallInterface() override;
  int PassTwoValues(const Hux::CStringW& text, int32_t value) override;
  int PassListValues(const Hux::CStringW& text, const std::vector<Hux::CStringW>& list, int32_t value) override;
  int ResolveContact(const Hux::CStringW& email, Hux::CStringW& requestId) override;
  int RegisterPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& countryCode, const Hux::CStringW& text,
                          Hux::CStringW& requestId) override;
  int RemovePhoneRegistration(int64_t a, int64_t b, Hux::CStringW& requestId) override;
  int VerifyPhoneNumber(const Hux::CStringW& number, const Hux::CStringW& code, int64_t value,
                        Hux::CStringW& requestId) override;
  int MatchContacts(const std::vector<AddressBookEntry>& entries, const Hux::CStringW& pendingNumber,
                    const Hux::CStringW& registeredNumber, Hux::CStringW& requestId) override;
  // The platform's real invitation objects (not in the call log).
  QV_webservice::IInvitationFactory* InvitationFactory() override { return &invitations_; }
  const QV_webservice::CInvitationFactory& invitations() const { return invitations_; }

 private:
  QV_webservice::CInvitationFactory invitations_;
  mutable std::mutex sync_mutex_;
  std::vector<SyncUrlRequest> sync_requests_;

  class Iface1Impl;
  class Iface2Impl;
  class Iface3Impl;
  class Iface4Impl;
  class Iface5Impl;
  class Iface6Impl;
  class Iface7Impl;
  class Iface8Impl;
  class Iface9Impl;
  class PartnerImpl;
  class GoogleImpl;
  class LaunchHelperImpl;
  class PartnerUserImpl;
  class MeetingImpl;
  class DelayedDelivery;
  class MaintenanceImpl;
  class CallInterfaceImpl;

  struct Rule {
    bool has_answer = false;
    int64_t answer = 1;
    bool has_text = false;
    Hux::CStringW text;
    std::function<void(const WsCall&)> hook;
  };
  struct Pending {
    QV_webservice::BaseRequest* request = nullptr;
    bool completing = false;
  };

  // Logs the call and answers it by rule (1 without one).
  int64_t Answer(int iface, int place, std::string args);
  // The rule's text for (iface, place), or the fallback.
  Hux::CStringW AnswerText(int iface, int place, const Hux::CStringW& fallback = Hux::CStringW()) const;
  // Runs the hook of the latest call, if any.
  void RunHook(int iface, int place);
  // Answer, then the hook; CallOut also fills the out text by rule.
  int64_t Call(int iface, int place, std::string args);
  int64_t CallOut(int iface, int place, std::string args, Hux::CStringW& out);
  // A call that starts a request: answer by rule; when accepted, writes the next id into requestId.
  int64_t StartRequest(int iface, int place, std::string args, Hux::CStringW& requestId);
  std::string NextRequestId();
  int SubmitRequest(QV_webservice::BaseRequest* request);
  QV_webservice::BaseRequest* CancelRequest(const Hux::CStringW& requestId, int flag);
  void RunCompletion(const std::string& id, const FillFn& fill);
  // Posts to the main loop; with a delay, once the platform clock has moved that far.
  void Deliver(std::function<void()> task, int delayMs);

  std::vector<WsCall> calls_;
  std::map<std::pair<int, int>, Rule> rules_;
  std::map<std::string, Pending> pending_;
  std::string last_request_id_;
  int next_request_ = 1;

  QV_webservice::IQVWebServiceSink* sink_ = nullptr;
  QV_webservice::IKeluAppInstance* app_instance_ = nullptr;
  QV_webservice::IKeluGoogleAPISink* google_sink_ = nullptr;
  QV_webservice::IKeluFileServiceSink* file_sink_ = nullptr;
  FakeFileService file_service_;
  QV_webservice::IXmppMicroServiceSink* xmpp_sink_ = nullptr;
  std::map<Hux::CStringW, std::vector<Hux::CStringA>> stored_messages_;
  bool answer_message_queries_ = false;
  std::map<int32_t, FillFn> answerers_;
  QV_webservice::IKeluVAZWebAPISink* partner_sink_ = nullptr;
  IE2ECryptoService* crypto_ = nullptr;
  E2EKeyDirectory* e2e_directory_ = nullptr;
  void* client_data_ = nullptr;
  Hux::CStringW password_;
  int memory_log_uploads_ = 1;
  bool stopped_ = false;

  MeetingItem* NewMeetingItem(const MeetingItem* from);
  void FreeMeetingItem(MeetingItem* item);

  std::set<MeetingItem*> items_;
  std::vector<CallOutServerText> call_out_primary_;
  std::set<DelayedDelivery*> delayed_;
  std::function<MeetingItem*()> create_item_;
  std::function<void(MeetingItem*)> release_item_;
  std::function<ConfLaunchParam*()> create_param_;
  std::function<void(ConfLaunchParam*)> release_param_;
  std::function<void(const Hux::CStringW&, LaunchParameters*)> launch_parser_;
  std::vector<QV_webservice::WebServiceEntry> entries_;
  std::map<Hux::CStringW, QV_webservice::IFNAdvDownloadingProgress*> download_progress_;

  // Tasks posted to the loop hold this weakly, so none runs after the stand-in is gone.
  std::shared_ptr<FakeWebService*> alive_;

  std::unique_ptr<Iface1Impl> iface1_;
  std::unique_ptr<Iface2Impl> iface2_;
  std::unique_ptr<Iface3Impl> iface3_;
  std::unique_ptr<Iface4Impl> iface4_;
  std::unique_ptr<Iface5Impl> iface5_;
  std::unique_ptr<Iface6Impl> iface6_;
  std::unique_ptr<Iface7Impl> iface7_;
  std::unique_ptr<Iface8Impl> iface8_;
  std::unique_ptr<Iface9Impl> iface9_;
  std::unique_ptr<PartnerImpl> partner_;
  std::unique_ptr<GoogleImpl> google_;
  std::unique_ptr<LaunchHelperImpl> launch_helper_;
  std::unique_ptr<PartnerUserImpl> partner_user_;
  // Made on first use; shared so this header needs no complete type.
  std::shared_ptr<MaintenanceImpl> maintenance_;
  std::unique_ptr<MeetingImpl> meeting_;
  std::shared_ptr<CallInterfaceImpl> call_interface_;
};

}  // namespace hux_test
