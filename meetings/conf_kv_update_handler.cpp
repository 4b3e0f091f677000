/*
 * Turns key and value texts into changes to a meeting instance, its meeting item, its launch
 * parameters or a host setting, and into UI events. CreateConfKVUpdateHandlers builds one handler
 * per key, all for the same instance; GetKey names the key and Handle applies the value. Handle
 * returns 1 when the update was taken and 0 when it could not be applied, for example because the
 * instance or the host is absent. The handlers share no state with each other beyond that instance
 * and the host behind GetConfInstanceHost.
 */
#include "meetings/conf_kv_update_handler.h"

#include "hux/number.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_host.h"
#include "qv_webservice/conf_launch_param.h"
#include "ui/ptapp_ui_sink.h"

namespace {

constexpr int kUIEventShareStatus = 19;
constexpr int kUIEventAudioReady = 20;
constexpr int kUIEventCMREnd = 26;
constexpr int kUIEventComputerAudio = 23;
// The spelling is part of the record format. Changed on this side alone, Find would no longer
// match and records would be dropped without a sign.
constexpr char16_t kRecordSeparator[] = u"__record__item__seperator__";
constexpr char16_t kComputerAudioKey[] = u"recordkey.in.computer.audio";

// Looked up afresh for each event, so a host or UI that appears or goes away later is taken into
// account.
IQVPTAppUISink* UISink() {
  IConfInstanceHost* host = GetConfInstanceHost();
  return host ? host->GetUISink() : nullptr;
}

// Without a UI the event is silently dropped and the caller is not told. That is why the share and
// audio handlers still return 1 in that case.
void PostUIEvent(int eventId, int value) {
  if (IQVPTAppUISink* ui = UISink()) ui->OnPTAppEventEx(eventId, value, nullptr);
}

MeetingItem* ItemOf(CQVXConfInstance* instance) { return instance ? instance->GetMeetingItem() : nullptr; }

// The three option words differ only in where the number goes.
template <void (MeetingItem::*Set)(int64_t)>
int ApplyOptionWord(CQVXConfInstance* instance, const Hux::CStringW& value) {
  MeetingItem* item = ItemOf(instance);
  if (!instance || value.IsEmpty() || !item) return 0;
  int64_t number = 0;
  // Parsing comes before the setter, so text that is not a number leaves the old word in place. A
  // valid number replaces the whole word: bits set earlier remain only if the new number contains
  // them.
  if (!Hux::StringToInt64(value, &number)) return 0;
  (item->*Set)(number);
  return 1;
}

}  // namespace

// Each generated class inherits the base constructor and differs only in name and key; the body of
// Handle is written separately below.
#define KV_HANDLER(Name, Key)                               \
  class Name : public IConfKVUpdateHandler {                \
   public:                                                  \
    using IConfKVUpdateHandler::IConfKVUpdateHandler;       \
    const char16_t* GetKey() const override { return Key; } \
    int Handle(const Hux::CStringW& value) override;        \
  };

// A new key needs three things: a line here, a Handle body and an entry in
// CreateConfKVUpdateHandlers. Without the last, the class compiles but no handler is created for
// it.
KV_HANDLER(ConfKVUpdateHandler_ConfOption, u"conf.option")
KV_HANDLER(ConfKVUpdateHandler_Option2, u"conf.optionEx")
KV_HANDLER(ConfKVUpdateHandler_ConfIDOption, u"conf.identity.option")
KV_HANDLER(ConfKVUpdateHandler_CallinNumber, u"conf.callinnumber")
KV_HANDLER(ConfKVUpdateHandler_TollfreeCallinNumber, u"conf.tollfreecallinnumber")
KV_HANDLER(ConfKVUpdateHandler_UserPaid, u"conf.userpaid")
KV_HANDLER(ConfKVUpdateHandler_SyncOutlookFreeBusy, u"com.kelu.conf.general.settingex.freebusystatus")
KV_HANDLER(ConfKVUpdateHandler_ShareStatus, u"conf.share.status")
KV_HANDLER(ConfKVUpdateHandler_AudioReady, u"conf.audio.ready")
KV_HANDLER(ConfKVUpdateHandler_CMREnd, u"com.kelu.conf.cmrend")
KV_HANDLER(ConfKVUpdateHandler_AppRecordItem, u"com.kelu.client.meet.apprecord")
#undef KV_HANDLER

int ConfKVUpdateHandler_ConfOption::Handle(const Hux::CStringW& value) {
  return ApplyOptionWord<&MeetingItem::SetOptionWord>(instance_, value);
}

int ConfKVUpdateHandler_Option2::Handle(const Hux::CStringW& value) {
  return ApplyOptionWord<&MeetingItem::SetOptionWord2>(instance_, value);
}

int ConfKVUpdateHandler_ConfIDOption::Handle(const Hux::CStringW& value) {
  return ApplyOptionWord<&MeetingItem::SetIdentityOptionWord>(instance_, value);
}

// Unlike the option words, an empty value is not refused here but passed on to the instance.
int ConfKVUpdateHandler_CallinNumber::Handle(const Hux::CStringW& value) {
  if (!instance_) return 0;
  instance_->SetCallInNumber(value);
  return 1;
}

int ConfKVUpdateHandler_TollfreeCallinNumber::Handle(const Hux::CStringW& value) {
  if (!instance_) return 0;
  instance_->SetTollFreeCallInNumber(value);
  return 1;
}

// Taken so that it is not relayed; a paid-user notice changes nothing here.
int ConfKVUpdateHandler_UserPaid::Handle(const Hux::CStringW&) { return 1; }

int ConfKVUpdateHandler_SyncOutlookFreeBusy::Handle(const Hux::CStringW& value) {
  IConfInstanceHost* host = GetConfInstanceHost();
  if (!host) return 0;
  // Every text other than "true", the empty one included, switches the setting to 0. The host's
  // own refusal is reported as 0 as well.
  return host->SetSyncOutlookFreeBusy(value == u"true" ? 1 : 0) ? 1 : 0;
}

int ConfKVUpdateHandler_ShareStatus::Handle(const Hux::CStringW& value) {
  if (!instance_) return 0;
  // The state is set before the event goes out, so a listener that asks the instance sees the new
  // value. It has to ask, because the event carries 0 for both start and stop.
  instance_->SetSharing(value == u"start" ? 1 : 0);
  PostUIEvent(kUIEventShareStatus, 0);
  return 1;
}

int ConfKVUpdateHandler_AudioReady::Handle(const Hux::CStringW&) {
  PostUIEvent(kUIEventAudioReady, 0);
  return 1;
}

int ConfKVUpdateHandler_CMREnd::Handle(const Hux::CStringW& value) {
  IQVPTAppUISink* ui = UISink();
  // Checks the UI itself instead of using PostUIEvent, so that a missing UI is reported as 0.
  if (!ui || value.IsEmpty()) return 0;
  ui->OnPTAppEventEx(kUIEventCMREnd, value == u"originalhost" ? 1 : 0, nullptr);
  return 1;
}

// Expects key, separator, value, separator, section. The separator has 27 characters, so for key
// "a", value "1" and section "s" the first match is at 1 and the rest starts at 28; in that rest
// the second match is again at 1 and the section starts at 28.
int ConfKVUpdateHandler_AppRecordItem::Handle(const Hux::CStringW& value) {
  ConfLaunchParam* params = instance_ ? instance_->launch_params() : nullptr;
  if (!params) return 0;
  const int separatorLength = Hux::CStringW(kRecordSeparator).GetLength();
  int first = value.Find(kRecordSeparator);
  // Covers both no separator (-1) and an empty key (0). The update still counts as taken, but
  // nothing is stored.
  if (first <= 0) return 1;
  Hux::CStringW recordKey = value.Left(first);
  Hux::CStringW rest = value.Mid(first + separatorLength);
  Hux::CStringW recordValue;
  Hux::CStringW section;
  int second = rest.Find(kRecordSeparator);
  // A match at 0 is valid and means an empty value. With no second separator the section stays
  // empty, and the check below then skips the record.
  if (second >= 0) {
    recordValue = rest.Left(second);
    section = rest.Mid(second + separatorLength);
  }
  if (!recordKey.IsEmpty() && !section.IsEmpty()) {
    params->SetRecord(recordKey, recordValue, section);
    // Asked only after SetRecord, so the event is sent once the new record is in the launch
    // parameters.
    if (recordKey == kComputerAudioKey) PostUIEvent(kUIEventComputerAudio, instance_->IsInComputerAudio());
  }
  return 1;
}

// The caller owns the returned handlers. Their keys all differ, so the order in the list does not
// decide which one matches an update.
std::vector<std::unique_ptr<IConfKVUpdateHandler>> CreateConfKVUpdateHandlers(CQVXConfInstance* instance) {
  std::vector<std::unique_ptr<IConfKVUpdateHandler>> handlers;
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_ConfOption>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_Option2>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_ConfIDOption>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_CallinNumber>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_TollfreeCallinNumber>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_UserPaid>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_SyncOutlookFreeBusy>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_ShareStatus>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_AudioReady>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_CMREnd>(instance));
  handlers.push_back(std::make_unique<ConfKVUpdateHandler_AppRecordItem>(instance));
  return handlers;
}
