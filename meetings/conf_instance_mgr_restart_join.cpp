// Restart-join: a meeting that asked for a restart of the computer is remembered as a client action and
// relaunched at the next start of the module.

#include <memory>

#include "hux/log.h"
#include "hux/main_db.h"
#include "hux/message_loop.h"
#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "hux/time.h"
#include "kelu_data/app_prop_data.h"
#include "maintenance/os_helpers.h"
#include "meetings/client_action_store.h"
#include "meetings/conf_instance.h"
#include "meetings/conf_instance_mgr.h"
#include "meetings/conf_instance_mgr_sink.h"
#include "meetings/conf_record_keys.h"
#include "qv_webservice/conf_launch_param.h"

namespace {

// Holds the store id of the pending action; -1 means that nothing is waiting to be resumed.
constexpr char16_t kKeyActionId[] = u"conf.restart_join.action.id";
// Set to 1 only when NeedRestartJoinAutoStart added the auto-start entry itself, so cleanup leaves
// an entry that was there before alone.
constexpr char16_t kKeyNeedUnreg[] = u"conf.restart_join.auto_start.need_unreg";
constexpr int kActionTypeRestartJoin = 6;
// Half an hour, compared with >= on loading: a record 1799 seconds old is still resumed, one of
// 1800 is refused.
constexpr int64_t kResumeWindowSeconds = 1800;
constexpr int64_t kOptionRestartJoin = 4194304;  // bit 22 of the item's option word
// The login key is sealed bound to this use, so it opens nowhere else.
constexpr char kLoginKeyName[] = "loginKey";
// Sealing and opening must pass the same context. A changed value would make an action already
// waiting unreadable, and it would not be relaunched.
constexpr char kLoginKeyContext[] = "restart_join.loginKey";

bool WriteInt(const char16_t* key, int32_t value) {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  return props && props->WriteInt32(key, &value, kSectionKeluChat, 0);
}

int64_t NowSeconds() { return static_cast<int64_t>(Hux::Time::Now().ToTimeT()); }

}  // namespace

// Auto-start comes first, since a stored action is of no use if nothing starts the module after
// the reboot. The inner scope ends the transaction block before RestartForRejoin runs, so the
// database work is over when the reboot is requested. A null instance or missing launch parameters
// end the call without a restart.
void CQVXConfInstanceMgr::OnConfRestartJoin(CQVXConfInstance* instance) {
  {
    Hux::CKeluMainDBTransactionBlock transaction;
    if (!NeedRestartJoinAutoStart()) return;
    ConfLaunchParam* params = instance ? instance->GetLaunchParams(0) : nullptr;
    if (!params || !StoreRestartJoinAction(params)) return;
  }
  RestartForRejoin();
}

int CQVXConfInstanceMgr::NeedRestartJoinAutoStart() {
  if (IsAutoStartSet()) return 1;
  if (!SetAutoStart(0)) return 0;
  WriteInt(kKeyNeedUnreg, 1);
  return 1;
}

// The flag is reset before the entry is removed, so a second call finds 0 and does nothing.
void CQVXConfInstanceMgr::ClearRestartJoinAutoStart() {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  int needUnreg = 0;
  if (!props || !props->ReadFlag(kKeyNeedUnreg, needUnreg, kSectionKeluChat, 0) || !needUnreg) return;
  WriteInt(kKeyNeedUnreg, 0);
  RemoveAutoStart(0);
}

// Works on a clone because the caller's parameters must keep the readable login key. Returns 1
// only when both the record and its id were written; the id goes last, so the key is not set for a
// record that failed to be added.
int CQVXConfInstanceMgr::StoreRestartJoinAction(ConfLaunchParam* params) {
  std::unique_ptr<ClientActionStore> store = ClientActionStore::Open();
  if (!store || !params) return 0;
  // The stored copy carries the login key sealed, never in the clear.
  std::unique_ptr<ConfLaunchParam> copy = params->Clone();
  const Hux::CStringW loginKey = copy->GetText(kLoginKeyName);
  if (!loginKey.IsEmpty()) {
    Hux::SecretStore* secrets = Hux::GetSecretStore();
    Hux::CStringW sealed = secrets ? secrets->SealText(loginKey, kLoginKeyContext) : Hux::CStringW();
    if (sealed.IsEmpty()) {
      Hux::LogError("meetings", "restart-join not stored: the login key cannot be sealed");
      return 0;
    }
    copy->SetText(kLoginKeyName, sealed);
  }
  Hux::CStringA text = copy->Serialize();
  if (text.IsEmpty()) return 0;
  ClientActionRecord record;
  record.type = kActionTypeRestartJoin;
  record.text1 = Hux::FromUtf8(text);
  record.time = NowSeconds();
  if (store->Add(record) == -1) return 0;
  return WriteInt(kKeyActionId, record.actionId) ? 1 : 0;
}

// One attempt per stored action: the id is reset and the record deleted before type, text and age
// are checked, so a bad or stale action is not tried again at the next start. On success the
// caller takes over the returned object.
ConfLaunchParam* CQVXConfInstanceMgr::LoadRestartJoinAction() {
  kelu_data::IKeluAppPropData* props = Hux::GetKeluAppPropData();
  int actionId = -1;
  if (!props || !props->ReadFlag(kKeyActionId, actionId, kSectionKeluChat, 0) || actionId == -1) return nullptr;
  WriteInt(kKeyActionId, -1);
  std::unique_ptr<ClientActionStore> store = ClientActionStore::Open();
  ClientActionRecord record;
  if (!store || !store->Read(actionId, record)) return nullptr;
  store->Delete(actionId);
  if (record.type != kActionTypeRestartJoin || record.text1.IsEmpty()) return nullptr;
  // A time in the future (a clock set back since) is still accepted.
  if (record.time != 0 && NowSeconds() - record.time >= kResumeWindowSeconds) return nullptr;
  ConfLaunchParam* params = CreateLaunchParam();
  if (!params) return nullptr;
  bool loaded = params->Load(Hux::ToUtf8(record.text1));
  const Hux::CStringW stored = loaded ? params->GetText(kLoginKeyName) : Hux::CStringW();
  if (loaded && !stored.IsEmpty()) {
    Hux::SecretStore* secrets = Hux::GetSecretStore();
    Hux::CStringW loginKey;
    // A key that is present but not in sealed form fails the whole load instead of being used as
    // it stands.
    loaded = secrets && Hux::SecretStore::IsSealedText(stored) && secrets->OpenText(stored, loginKey, kLoginKeyContext);
    if (loaded) params->SetText(kLoginKeyName, loginKey);
  }
  if (!loaded) {
    Hux::LogWarning("meetings", "stored restart-join parameters unreadable; not relaunched");
    ReleaseLaunchParam(params);
    return nullptr;
  }
  return params;
}

// A restarter_ that is set takes the place of RebootWindows. If the restart is refused, auto-start
// is undone and the id goes back to -1, so a later start does not rejoin a meeting the user never
// left this way.
void CQVXConfInstanceMgr::RestartForRejoin() {
  if (restarter_ ? restarter_() : RebootWindows()) {
    Hux::PostQuitMessage(0);
    return;
  }
  ClearRestartJoinAutoStart();
  WriteInt(kKeyActionId, -1);
}

// Auto-start is cleared before loading, so it goes away even when there is nothing to resume.
void CQVXConfInstanceMgr::ResumeRestartJoin() {
  ClearRestartJoinAutoStart();
  ConfLaunchParam* params = LoadRestartJoinAction();
  if (!params) return;
  // The bit is added with OR to keep the other options: 5 becomes 4194309.
  if (QV_webservice::LaunchMeetingItem* item = params->GetLaunchMeetingItem())
    item->SetOptionWord(item->GetOptionWord() | kOptionRestartJoin);
  Relaunch(params);
}
