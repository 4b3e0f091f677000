/*
 * Carries the messages between the client and one meeting process. The channel thread puts each
 * received message into a bounded, locked queue and wakes the main loop; the main thread later
 * pops it, picks the parser by message number, calls the handler and sends an acknowledgement if
 * that kind wants one. In the other direction each sender fills a typed message, and Send flattens
 * it and passes it to the channel. Custom messages also pass through the web-service module, which
 * does their Base64 coding. The queue must exist before the channel starts and outlive it.
 */
#include "meetings/ipc_listener.h"

#include "hux/log.h"
#include "hux/message_loop.h"
#include "hux/mq.h"
#include "hux/string_convert.h"
#include "meetings/ipc_message_handler.h"
#include "meetings/ipc_records.h"
#include "meetings/media_api_records.h"
#include "meetings/zar_media_api.h"
#include "qv_webservice/web_service_api.h"
#include "qvx_ipc/conf_messages.h"

namespace {

constexpr char kWebServiceModuleId[] = "com.Quivera.module.WebService";
constexpr char kWebServiceClassId[] = "kelunet.class.IQVWebServiceAPI";
constexpr char kNullData[] = "<null>";

// Conference statuses the process does not expect an acknowledgement for.
bool IsUnacknowledgedStatus(uint32_t status) { return status == 13 || status == 14 || status == 19; }

Hux::CStringW Widen(const Hux::CStringA& text) { return Hux::FromUtf8(text); }

Hux::CStringA Narrow(const Hux::CStringW& text) { return Hux::ToUtf8(text); }

}  // namespace

// Push adds this size and Pop subtracts it again, so a message must not change while it is queued,
// or the byte total would drift.
size_t LockedMessageQueue::SizeOf(const Hux::HuxMQ_Msg& message) {
  return message.payload.size() + static_cast<size_t>(message.archive_name.GetLength());
}

bool LockedMessageQueue::Push(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) {
  // Measured before the move below empties the pointer. A null message counts no bytes but still
  // takes one of the slots.
  const size_t size = message ? SizeOf(*message) : 0;
  Hux::CCriticalLock lock(lock_);
  // Reaching a byte bound exactly is allowed: with 100 bytes left, a message of 100 is taken and
  // one of 101 is refused.
  if (items_.size() >= kMaxMessages || bytes_ + size > kMaxBytes) return false;
  bytes_ += size;
  items_.emplace_back(std::move(message), id);
  return true;
}

bool LockedMessageQueue::IsFull() {
  Hux::CCriticalLock lock(lock_);
  // Room for a whole largest frame is demanded, so this turns true while Push would still accept
  // smaller messages. That margin lets the channel pause before anything has to be refused.
  return items_.size() >= kMaxMessages || bytes_ + qvx_ipc::kMaxFrameBytes > kMaxBytes;
}

LockedMessageQueue::Item LockedMessageQueue::Pop() {
  Hux::CCriticalLock lock(lock_);
  if (items_.empty()) return {nullptr, 0};
  Item front = std::move(items_.front());
  items_.pop_front();
  // Uses the moved-out pair, since the deque no longer holds the message at this point.
  if (front.first) bytes_ -= SizeOf(*front.first);
  return front;
}

// The answer can be outdated at once when it is true, because the channel thread may push. When it
// is false it holds for the main thread, which is the one that pops.
bool LockedMessageQueue::IsEmpty() {
  Hux::CCriticalLock lock(lock_);
  return items_.empty();
}

// The queue is built in the initializer list because OnMessageReceived uses it as soon as the
// channel thread runs.
CQVXPTIPCListener::CQVXPTIPCListener(uint32_t processId)
    : processId_(processId), queue_(std::make_unique<LockedMessageQueue>()) {
  Hux::CStringW name = qvx_ipc::CIPCChannelThread::GenChannelName(qvx_ipc::kConfAppChannelPrefix, processId);
  channel_ = std::make_unique<qvx_ipc::CIPCChannelThread>(Narrow(name), qvx_ipc::Channel::MODE_SERVER, this);
  // Set before Start, so that the thread already knows which process to accept when the first
  // connection comes in.
  channel_->SetExpectedPeer(static_cast<pid_t>(processId));
  // If the server end could not be set up, the thread is not started, but the channel object stays
  // and the listener can still be queried.
  if (channel_->IsServerGood()) channel_->Start();
}

CQVXPTIPCListener::~CQVXPTIPCListener() {
  // The thread is stopped first because its callbacks reach into the queue and this object, both
  // of which are about to go.
  if (channel_) channel_->Stop();
  channel_.reset();
  // Messages still queued are freed with the queue, unhandled.
  queue_.reset();
}

void CQVXPTIPCListener::OnMessageReceived(std::unique_ptr<Hux::HuxMQ_Msg> message, uint32_t id) {
  if (!message) return;
  // Push takes the message over either way; after a refusal it is gone, and only the process id is
  // left to log.
  if (queue_->Push(std::move(message), id)) {
    Hux::CMessageLoop::Main()->NoteWork();
    return;
  }
  Hux::LogWarning("ipc", "meeting process %u sends faster than it is served; dropped", processId_);
  // A lost message would leave a gap in the stream, so the whole connection is given up instead of
  // going on without it.
  if (channel_) channel_->DropConnection();
}

bool CQVXPTIPCListener::IsReceivePaused() { return queue_->IsFull(); }

bool CQVXPTIPCListener::IsLost() const { return channel_ && channel_->IsDropped(); }

// An empty queue alone proves nothing while the channel is connected, since the process may still
// send.
bool CQVXPTIPCListener::HasUndeliveredMessages() {
  return (queue_ && !queue_->IsEmpty()) || (channel_ && channel_->IsConnected());
}

void CQVXPTIPCListener::DispatchQueuedMessages() {
  if (!queue_) return;
  size_t bytes = 0;
  // The byte bound is tested before each message and not against its size, so one pass can exceed
  // it: after 3 MiB a message of 2 MiB is still handled, and the loop then stops at 5 MiB. A null
  // item uses up one of the counted turns as well.
  for (int handled = 0; handled < kMaxMessagesPerDispatch && bytes < kMaxBytesPerDispatch && !queue_->IsEmpty();
       ++handled) {
    LockedMessageQueue::Item item = queue_->Pop();
    if (!item.first) continue;
    bytes += item.first->payload.size();
    bool hasParser = false;
    bool acknowledge = HandleMessage(*item.first, item.second, &hasParser);
    // The acknowledgement goes out after the handler has returned, so a slow handler delays it. A
    // message with an unknown number gets none.
    if (hasParser && acknowledge) SendIGotIt();
    // Called for unknown and unparsable messages too. handler_ is read again here, so a SetHandler
    // made during the handling above takes effect at once.
    if (handler_) handler_->OnAnyMessage(Hux::CStringW(), Hux::CStringW());
  }
}

// Maps the message number to its type, parses it and passes the fields on. The return value
// decides about the acknowledgement and is not a success flag: cases that end in a plain `return
// true` acknowledge even when parsing failed or no handler is set. A new case must choose its
// answer by whether the process expects one.
bool CQVXPTIPCListener::HandleMessage(const Hux::HuxMQ_Msg& msg, uint32_t id, bool* hasParser) {
  *hasParser = true;
  IQVXPTIPCMessageHandler* h = handler_;
  switch (id) {
    case CQVMBMessage_NotifyConfStart::kMsgNumber: {
      CQVMBMessage_NotifyConfStart m;
      if (m.ParseMsg(msg) && h) {
        h->OnConfStart(m.Get_ProcessID(), Widen(m.Get_ProcessName()), Widen(m.Get_RecoveryCommand()));
      }
      return true;
    }
    case CQVMBMessage_NotifyConfStop::kMsgNumber: {
      CQVMBMessage_NotifyConfStop m;
      if (m.ParseMsg(msg) && h) h->OnConfStop(m.Get_ProcessID(), Widen(m.Get_ProcessName()));
      return true;
    }
    case CQVMBMessage_NotifyInviteFBBuddy::kMsgNumber: {
      CQVMBMessage_NotifyInviteFBBuddy m;
      if (m.ParseMsg(msg) && h) {
        h->OnInviteFBBuddy(m.Get_MeetingID(), m.Get_MeetingNumber(), m.Get_parentWnd(), m.Get_TabOrder());
      }
      return true;
    }
    case CQVMBMessage_NotifyConferenceStatus::kMsgNumber: {
      CQVMBMessage_NotifyConferenceStatus m;
      // Without a parsed status it cannot be known whether this is one of the exempt ones, so the
      // message is acknowledged.
      if (!m.ParseMsg(msg)) return true;
      if (h) h->OnConferenceStatus(m.Get_MeetingID(), m.Get_MeetingNumber(), m.Get_status());
      // Status 13 gives false and no acknowledgement, while status 12 gives true.
      return !IsUnacknowledgedStatus(m.Get_status());
    }
    case CQVMBMessage_NotifyCallCommand::kMsgNumber: {
      CQVMBMessage_NotifyCallCommand m;
      if (m.ParseMsg(msg) && h) h->OnCallCommand(m.Get_MeetingID(), m.Get_cmd());
      return true;
    }
    case CQVMBMessage_NotifyConfPListChanged::kMsgNumber: {
      CQVMBMessage_NotifyConfPListChanged m;
      if (m.ParseMsg(msg) && h) {
        h->OnConfPListChanged(m.Get_MeetingID(), m.Get_cmd(), m.Get_userFBID(), m.Get_userDeviceID(),
                              m.Get_screenName());
      }
      return true;
    }
    case CQVMBMessage_NotifyStartSetting::kMsgNumber: {
      CQVMBMessage_NotifyStartSetting m;
      if (m.ParseMsg(msg) && h) h->OnStartSetting(m.Get_Param());
      return true;
    }
    case CQVMBMessage_NotifyEndSetting::kMsgNumber: {
      CQVMBMessage_NotifyEndSetting m;
      if (m.ParseMsg(msg) && h) h->OnEndSetting(m.Get_Param());
      return true;
    }
    case CQVMBMessage_AddClientLog::kMsgNumber: {
      CQVMBMessage_AddClientLog m;
      if (m.ParseMsg(msg) && h) {
        h->OnAddClientLog(m.Get_Action(), m.Get_P1(), m.Get_P2(), m.Get_P3(), m.Get_P4(), m.Get_P5(),
                          m.Get_ActionSource());
      }
      return true;
    }
    case CQVMBMessage_ConfirmConfLeave::kMsgNumber: {
      CQVMBMessage_ConfirmConfLeave m;
      if (m.ParseMsg(msg) && h) h->OnConfirmConfLeave(m.Get_Reason(), m.Get_Leave(), m.Get_ErrCode());
      return true;
    }
    case CQVMBMessage_UpdateKeyValueInfo::kMsgNumber: {
      CQVMBMessage_UpdateKeyValueInfo m;
      if (m.ParseMsg(msg) && h) h->OnKeyValueUpdate(m.Get_Key(), m.Get_Value());
      return true;
    }
    case CQVMBMessage_NotifyStartLogin::kMsgNumber: {
      CQVMBMessage_NotifyStartLogin m;
      if (m.ParseMsg(msg) && h) h->OnStartLogin(m.Get_Reason(), m.Get_MeetingID(), m.Get_Password());
      return true;
    }
    case CQVMBMessage_PromptProxyAuth::kMsgNumber: {
      CQVMBMessage_PromptProxyAuth m;
      if (m.ParseMsg(msg) && h)
        h->OnPromptProxyAuth(m.Get_TheProxyType(), m.Get_Server(), m.Get_Port(), m.Get_Description());
      return true;
    }
    case CQVMBMessage_NotifyReceivedSelectMe::kMsgNumber: {
      CQVMBMessage_NotifyReceivedSelectMe m;
      // Here the parse result decides: a readable message is not acknowledged, with or without a
      // handler, while an unreadable one is.
      if (!m.ParseMsg(msg)) return true;
      if (h) h->OnReceivedSelectMe(m.Get_Ack());
      return false;
    }
    case CQVMBMessage_NotifyStartRecording::kMsgNumber: {
      CQVMBMessage_NotifyStartRecording m;
      if (m.ParseMsg(msg) && h) h->OnStartRecording(m.Get_MeetingNo(), m.Get_MeetingTopic(), m.Get_Path());
      return true;
    }
    case CQVMBMessage_NotifyUpgradeAccount::kMsgNumber: {
      CQVMBMessage_NotifyUpgradeAccount m;
      if (m.ParseMsg(msg) && h) h->OnUpgradeAccount(m.Get_Parameter());
      return true;
    }
    case CQVMBMessage_NotifyJoinFailForForceUpdate::kMsgNumber: {
      CQVMBMessage_NotifyJoinFailForForceUpdate m;
      if (m.ParseMsg(msg) && h) h->OnJoinFailForForceUpdate(m.Get_MeetingNo(), m.Get_Password());
      return true;
    }
    case CQVMBMessage_NotifyClaimHost::kMsgNumber: {
      CQVMBMessage_NotifyClaimHost m;
      if (m.ParseMsg(msg) && h) h->OnClaimHost(m.Get_HostSnsType());
      return true;
    }
    case CQVMBMessage_UpdateLaunchConfParam::kMsgNumber: {
      CQVMBMessage_UpdateLaunchConfParam m;
      if (m.ParseMsg(msg) && h) h->OnUpdateLaunchConfParam(m.Get_B64String());
      return true;
    }
    case CQVMBMessage_UserUploadPicture::kMsgNumber: {
      CQVMBMessage_UserUploadPicture m;
      // Same rule as for the select-me message: acknowledged only when it cannot be parsed.
      if (!m.ParseMsg(msg)) return true;
      if (h) h->OnUserUploadPicture(m.Get_PicPath());
      return false;
    }
    case CQVMBMessage_UserUpdateName::kMsgNumber: {
      CQVMBMessage_UserUpdateName m;
      // Again acknowledged only when parsing fails.
      if (!m.ParseMsg(msg)) return true;
      if (h) h->OnUserUpdateName(m.Get_FirstName(), m.Get_LastName());
      return false;
    }
    case CQVMBMessage_NotifySaveChat::kMsgNumber: {
      CQVMBMessage_NotifySaveChat m;
      if (m.ParseMsg(msg) && h) h->OnSaveChat(m.Get_MeetingNo(), m.Get_MeetingTopic(), m.Get_Path());
      return true;
    }
    case CQVMBMessage_NotifyCustomMessage::kMsgNumber:
      // The result is dropped on purpose of the protocol's side: this kind is not acknowledged
      // whether or not decoding worked.
      HandleCustomMessage(msg);
      return false;
    case CQVMBMessage_MediaAPIResponse::kMsgNumber:
      HandleMediaAPIResponse(msg);
      return false;
    case CQVMBMessage_NotifySIPCallRelatedMediaInfo::kMsgNumber: {
      CQVMBMessage_NotifySIPCallRelatedMediaInfo m;
      if (m.ParseMsg(msg) && h) {
        h->OnSIPCallMediaInfo(m.Get_AGCOn(), m.Get_AECOn(), m.Get_NSOn(), m.Get_HighPassOn(), m.Get_HRROn(),
                              m.Get_DefaultSpeakerID(), m.Get_DefaultSpeakerName(), m.Get_DefaultMicID(),
                              m.Get_DefaultMicName());
      }
      // Not acknowledged in either case, unlike the similar-looking cases above.
      return false;
    }
    case CQVMBMessage_VTLSPrompt::kMsgNumber:
      HandleVTLSPrompt(msg);
      return false;
    // Clearing hasParser marks the number as unknown; the caller still counts the message towards
    // its limits.
    default:
      *hasParser = false;
      return false;
  }
}

// Decodes the Base64 text and lends the bytes to the handler. False means that the module was
// absent, or that parsing or decoding failed; true does not prove that a handler saw the data.
bool CQVXPTIPCListener::HandleCustomMessage(const Hux::HuxMQ_Msg& msg) {
  QV_webservice::IQVWebServiceAPI* ws = GetWebServiceAPI();
  if (!ws) return false;
  CQVMBMessage_NotifyCustomMessage m;
  if (!m.ParseMsg(msg)) return false;
  const Hux::CStringA& text = m.Get_Base64Msg();
  char* buffer = nullptr;
  int length = 0;
  if (!ws->Base64Decode(text.c_str(), text.GetLength(), &buffer, &length)) return false;
  // The bytes are valid only during this call, as the buffer goes back to the module right after
  // it. The handler must copy what it wants to keep.
  if (buffer && handler_) handler_->OnCustomMessage(m.Get_Type(), buffer, length);
  if (buffer) ws->FreeBuffer(buffer);
  return true;
}

// Passes the answer to a SendMediaAPIRequest on to the response handler. The request id is widened
// from UTF-8, the reverse of what the sender did, so the two ids compare equal.
void CQVXPTIPCListener::HandleMediaAPIResponse(const Hux::HuxMQ_Msg& msg) {
  CQVMBMessage_MediaAPIResponse m;
  if (!m.ParseMsg(msg) || !handler_) return;
  pt_media::IMediaAPIResponseHandler* responses = handler_->GetMediaAPIResponseHandler();
  if (!responses) return;
  pt_media::MediaAPIResponseRecord record;
  record.code = static_cast<int32_t>(m.Get_response_code());
  record.data = Widen(m.Get_response_data());
  responses->OnResponse(Widen(m.Get_requestID()), record);
}

// Gathers the certificate fields into one record, which can be handed back to SendVTLSConfirm as
// it is; requestID ties the answer to this prompt.
void CQVXPTIPCListener::HandleVTLSPrompt(const Hux::HuxMQ_Msg& msg) {
  CQVMBMessage_VTLSPrompt m;
  if (!m.ParseMsg(msg) || !handler_) return;
  VTLSCertInfo info;
  info.cert_SN = m.Get_cert_SN();
  info.cert_FP = m.Get_cert_FP();
  info.cert_CAFP = m.Get_cert_CAFP();
  info.cert_DNS = m.Get_cert_DNS();
  info.cert_ISSUER = m.Get_cert_ISSUER();
  info.cert_HOST = m.Get_cert_HOST();
  info.requestID = m.Get_requestID();
  handler_->OnVTLSPrompt(info);
}

int CQVXPTIPCListener::SendMessage(const Hux::HuxMQ_Msg& message) {
  return channel_ ? channel_->SendMessageW(message) : 0;
}

// Looks the module up on first use and keeps the pointer for later calls. A failed look-up is not
// remembered, so a module that is registered later is still found.
QV_webservice::IQVWebServiceAPI* CQVXPTIPCListener::GetWebServiceAPI() {
  if (webService_) return webService_;
  Hux::IHuxMessageQueueService* service = HuxMQ_GetService();
  Hux::IHuxMessageQueueClient* module = service ? service->GetModule(kWebServiceModuleId) : nullptr;
  if (module) webService_ = static_cast<QV_webservice::IQVWebServiceAPI*>(module->QueryInterface(kWebServiceClassId));
  return webService_;
}

int CQVXPTIPCListener::Send(const Hux::CHuxMBMessage& message) {
  std::unique_ptr<Hux::HuxMQ_Msg> flat = message.Flatten();
  // Nothing reaches the channel when flattening fails, and callers see the same 0 as for a missing
  // channel.
  if (!flat) return 0;
  return SendMessage(*flat);
}

// No field is filled in, so the reply does not name the message it answers.
int CQVXPTIPCListener::SendIGotIt() { return Send(CQVMBMessage_IGotIt()); }

int CQVXPTIPCListener::SendStartSetting(uint32_t param, uint32_t tab) {
  CQVMBMessage_NotifyStartSetting m;
  m.Set_Param(param);
  m.Set_Tab(tab);
  return Send(m);
}

int CQVXPTIPCListener::SendConfSelected(uint32_t reason, const Hux::CStringW& configFile) {
  CQVMBMessage_NotifyConfSelected m;
  m.Set_Reason(reason);
  m.Set_ConfigFile(configFile);
  return Send(m);
}

int CQVXPTIPCListener::SendActivateConf(const Hux::CStringW& reason) {
  CQVMBMessage_NotifyActivateConf m;
  m.Set_Reason(reason);
  return Send(m);
}

int CQVXPTIPCListener::SendLeaveConf(const Hux::CStringW& reason) {
  CQVMBMessage_NotifyLeaveConf m;
  m.Set_Reason(reason);
  return Send(m);
}

int CQVXPTIPCListener::SendInvitationSent(const Hux::CStringA& xml) {
  CQVMBMessage_NotifyInvitationSent m;
  m.Set_XMLInvitation(xml);
  return Send(m);
}

// Uses the same message type that HandleMessage accepts from the process, so key updates travel
// both ways in one format.
int CQVXPTIPCListener::SendKeyValue(const Hux::CStringW& key, const Hux::CStringW& value) {
  CQVMBMessage_UpdateKeyValueInfo m;
  m.Set_Key(key);
  m.Set_Value(value);
  return Send(m);
}

int CQVXPTIPCListener::SendPTLoginInfo(const PTLoginInfoRecord& record) {
  CQVMBMessage_NotifyPTLoginInfo m;
  m.Set_UpdateType(record.updateType);
  m.Set_UserOption(record.userOption);
  m.Set_UserOption2(record.userOption2);
  m.Set_HasKeluIM(record.hasKeluIM);
  // An empty credential is not set at all, which leaves the field as the message's constructor
  // made it.
  if (!record.clientCred.IsEmpty()) m.Set_ClientCred(record.clientCred);
  return Send(m);
}

int CQVXPTIPCListener::SendDeviceReady(const Hux::CStringW& param) {
  CQVMBMessage_NotifyDeviceReady m;
  m.Set_Param(param);
  return Send(m);
}

// All fields are sent even when cancel is set, so the receiver has to look at that flag first.
int CQVXPTIPCListener::SendUserInputProxyAuth(const ProxyAuthRecord& record) {
  CQVMBMessage_NotifyUserInputProxyAuth m;
  m.Set_TheProxyType(record.proxyType);
  m.Set_Server(record.server);
  m.Set_Port(record.port);
  m.Set_UserName(record.userName);
  m.Set_Password(record.password);
  m.Set_Cancel(record.cancel);
  return Send(m);
}

// The text goes out as given; unlike SendCustomMessage, nothing is encoded here, so the caller
// must pass it ready for the field.
int CQVXPTIPCListener::SendLaunchConfParam(const Hux::CStringA& text) {
  CQVMBMessage_UpdateLaunchConfParam m;
  m.Set_B64String(text);
  return Send(m);
}

int CQVXPTIPCListener::SendStartCallOut(const Hux::CStringW& number, const Hux::CStringW& userName, int32_t useDTMF,
                                        int32_t noDialTone) {
  CQVMBMessage_StartCallOutInfo m;
  m.Set_Calloutnumber(number);
  m.Set_Username(userName);
  // Both flags are int32_t, so swapped arguments would compile unnoticed: the parameters have
  // useDTMF first, while the setters here run the other way round.
  m.Set_bNoDialTone(noDialTone);
  m.Set_bUseDTMF(useDTMF);
  return Send(m);
}

int CQVXPTIPCListener::SendInviteWinStatus(const InviteWinStatusRecord& record) {
  CQVMBMessage_InviteWinStatus m;
  m.Set_hWndInvite(record.hWndInvite);
  m.Set_nMsgType(record.msgType);
  m.Set_wParam(record.wParam);
  m.Set_lParam(record.lParam);
  return Send(m);
}

int CQVXPTIPCListener::SendCustomMessage(uint32_t type, const void* data, int length) {
  QV_webservice::IQVWebServiceAPI* ws = GetWebServiceAPI();
  if (!ws) return 0;
  // Null data is replaced by the six characters of the marker, without its terminator (sizeof 7
  // minus 1), and the caller's length is ignored. This comes before the length check, so null with
  // a negative length is still sent.
  if (!data) {
    data = kNullData;
    length = sizeof(kNullData) - 1;
  }
  if (length < 0) return 0;
  char* buffer = nullptr;
  int encodedLength = 0;
  if (!ws->Base64Encode(data, length, &buffer, &encodedLength) || !buffer || encodedLength < 0) {
    // A failed or odd encoding may still have handed out a buffer, which must go back to the
    // module that made it.
    if (buffer) ws->FreeBuffer(buffer);
    return 0;
  }
  CQVMBMessage_NotifyCustomMessage m;
  m.Set_Type(type);
  m.Set_Base64Msg(Hux::CStringA(buffer, encodedLength));
  // The buffer is released before Send, so the message must hold its own copy of the text by now.
  ws->FreeBuffer(buffer);
  return Send(m);
}

int CQVXPTIPCListener::SendMeetingImageDownloaded(const Hux::CStringW& url, const Hux::CStringW& path,
                                                  int32_t userData) {
  CQVMBMessage_NotifyMeetingImageDownloaded m;
  m.Set_url(url);
  m.Set_path(path);
  m.Set_userData(userData);
  return Send(m);
}

int CQVXPTIPCListener::SendVTLSConfirm(const VTLSCertInfo& info, int32_t accept, int32_t permanent) {
  CQVMBMessage_VTLSConfirm m;
  m.Set_cert_SN(info.cert_SN);
  m.Set_cert_FP(info.cert_FP);
  m.Set_cert_CAFP(info.cert_CAFP);
  m.Set_cert_DNS(info.cert_DNS);
  m.Set_cert_ISSUER(info.cert_ISSUER);
  m.Set_requestID(info.requestID);
  // The host name travels in moreData, whereas the prompt brought it in a field of its own.
  m.Set_moreData(info.cert_HOST);
  m.Set_Accept(accept);
  m.Set_Permanent(permanent);
  // Any nonzero channel result is reduced to 1, so callers may compare with 1 directly.
  return Send(m) ? 1 : 0;
}

int CQVXPTIPCListener::SendMediaAPIRequest(const pt_media::MediaAPIRequest& request, const Hux::CStringW& requestId) {
  CQVMBMessage_MediaAPIRequest m;
  // The id is narrowed to UTF-8 here and has to be unique among open requests if the caller wants
  // to match responses by it.
  m.Set_requestID(Narrow(requestId));
  m.Set_req_type(request.reqType);
  m.Set_timeout_seconds(request.timeoutSeconds);
  m.Set_mode(request.mode);
  return Send(m) ? 1 : 0;
}

int CQVXPTIPCListener::SendNetworkSwitch(uint32_t state) {
  CQVMBMessage_NotifyNetworkSwitch m;
  m.Set_NetworkState(state);
  return Send(m) ? 1 : 0;
}
