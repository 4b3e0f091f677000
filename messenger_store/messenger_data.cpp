#include "messenger_store/messenger_data.h"

#include <algorithm>
#include <utility>

#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "kelu_data/client_data.h"
#include "kelu_data/messenger_db.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_store/chat_session_sink.h"
#include "messenger_store/kelu_buddy.h"
#include "messenger_store/kelu_chat_session.h"
#include "messenger_store/kelu_group.h"
#include "messenger_store/kelu_message.h"
#include "messenger_store/messenger_buddy_group.h"
#include "messenger_store/subscribe_request.h"

namespace ns_kelu_messager {

namespace {
// Session keys older than this many minutes (90 days) are purged at sign-out.
constexpr int kSessionKeyMaxMinutes = 129600;
}  // namespace

CKeluMessengerData::CKeluMessengerData() : ownResource_(MakeOwnResourceRecord()) {}

CKeluMessengerData::~CKeluMessengerData() {
  // Destruction writes nothing: the database may already be gone.
  db_ = nullptr;
  sink_ = nullptr;
  messageEvents_ = nullptr;
  Reset();
}

void CKeluMessengerData::Init(int accountType, const Hux::CStringW& jid, const Hux::CStringW& loginText,
                              IKeluChatSessionSink* sink, IMSGEventListener* messageEvents,
                              IFileEventListener* fileEvents) {
  sink_ = sink;
  messageEvents_ = messageEvents;
  fileEvents_ = fileEvents;
  GetDatabase();
  if (!db_) return;
  account_ = MessengerAccountInfo(accountType);
  account_.SetLoginAndJid(loginText, jid);
  OpenDatabase(Hux::CStringW(), Hux::CStringW());
}

void CKeluMessengerData::InitWithAccount(const Hux::CStringW& jid, IKeluChatSessionSink* sink,
                                         const Hux::CStringW& accountText2, const Hux::CStringW& accountText3,
                                         IMSGEventListener* messageEvents, IFileEventListener* fileEvents) {
  sink_ = sink;
  messageEvents_ = messageEvents;
  fileEvents_ = fileEvents;
  GetDatabase();
  if (!db_) return;
  account_ = MessengerAccountInfo(1);
  account_.SetJid(jid);
  OpenDatabase(accountText2, accountText3);
}

void CKeluMessengerData::GetDatabase() {
  if (db_) return;
  if (kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData()) db_ = clientData->GetMessengerDB();
}

void CKeluMessengerData::OpenDatabase(const Hux::CStringW& text2, const Hux::CStringW& text3) {
  if (!db_) return;
  if (!text2.IsEmpty() && !text3.IsEmpty()) {
    if (kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData())
      clientData->OpenMessengerDB(text2, text3, account_.jid);
  }
  int created = 0;
  if (!db_->OpenAccount(account_, &created)) {
    Hux::LogError("messenger_store", "The messenger database of the account did not open");
    return;
  }
  LoadBuddies();
  LoadGroups();
  LoadSessions();
  if (account_.full_profile == 1) LoadBuddyGroups();
  LoadSettings();
  LoadOwnDeviceListVersion();
  std::stable_sort(buddyGroups_.begin(), buddyGroups_.end(),
                   [](const auto& a, const auto& b) { return BuddyGroupLess(a.get(), b.get()); });
  LoadSubscribeRequests();
}

void CKeluMessengerData::LoadBuddies() {
  std::vector<BuddyRow> rows;
  if (!db_->LoadBuddies(rows)) return;
  for (BuddyRow& row : rows) BuddyFromRow(std::move(row));
}

CKeluBuddy* CKeluMessengerData::BuddyFromRow(BuddyRow&& row) {
  if (row.email.IsEmpty() && account_.full_profile == 0) return nullptr;
  CKeluBuddy* buddy = NewBuddy(sink_ ? sink_->GetMsgContext() : nullptr);
  if (!buddy) return nullptr;
  buddy->LoadFromRow(std::move(row));
  return vcards_.AddBuddy(buddy);
}

void CKeluMessengerData::LoadGroups() {
  std::vector<GroupRow> rows;
  if (!db_->LoadGroups(rows)) return;
  for (const GroupRow& row : rows) GroupFromRow(row);
}

CKeluGroup* CKeluMessengerData::GroupFromRow(const GroupRow& row) {
  if (row.jid.IsEmpty() || groups_.count(row.jid)) return nullptr;
  auto group = std::make_unique<CKeluGroup>(row.jid, this);
  group->SetOwner(row.owner_jid);
  group->SetName(row.name);
  group->SetRoomVersion(row.room_version);
  group->SetFlags(static_cast<uint32_t>(row.flags));
  for (const auto& admin : row.admins) group->AddAdmin(admin);
  std::vector<Hux::CStringW> members;
  if (db_ && db_->LoadGroupMembers(row.jid, members)) group->SetMembers(std::move(members));
  CKeluGroup* raw = group.get();
  groups_.emplace(row.jid, std::move(group));
  return raw;
}

CKeluChatSession* CKeluMessengerData::NewSession() { return new CKeluChatSession(this, this, this, sink_); }

CKeluChatSession* CKeluMessengerData::SessionFromRow(const SessionRow& row) {
  if (row.session_id.IsEmpty()) return nullptr;
  CKeluChatSession* session = NewSession();
  if (row.is_group == 1) {
    session->SetGroupSession(row.session_id);
  } else {
    session->SetBuddySession(row.session_id);
  }
  session->SetLastTime(row.last_message_time ? Hux::Time::FromTimeT(static_cast<time_t>(row.last_message_time))
                                             : Hux::Time());
  session->SetReadMarker(row.read_marker);
  session->SetLastMessageId(Hux::IntToStringW(row.last_message_row_id));
  session->SetUnreadCount(row.unread_count);
  return session;
}

void CKeluMessengerData::LoadSessions() {
  std::vector<SessionRow> rows;
  if (!db_->LoadSessions(rows)) return;
  sessions_.reserve(rows.size());
  std::set<Hux::CStringW> seen;
  for (const SessionRow& row : rows) {
    if (!seen.insert(row.session_id).second) continue;
    CKeluChatSession* session = SessionFromRow(row);
    if (!session) continue;
    messages_.emplace(row.session_id, std::make_unique<MessageMap>());
    sessions_.emplace_back(session);
  }
  int flag = 0;
  SortSessionsWith(&flag, nullptr);
  int walked = 0;
  for (const auto& session : sessions_) {
    if (walked++ >= kSessionsWithLastMessage) break;
    int32_t rowId = -1;
    if (!Hux::StringToInt(session->GetLastMessageId(), &rowId) || rowId == -1) continue;
    MessageRow row;
    if (!db_->LoadMessageByRowId(session->GetSessionId(), rowId, row)) continue;
    CKeluMessage* message = MessageFromRow(row);
    if (!message) continue;
    MessageMap* map = GetSessionMessageMap(session->GetSessionId());
    std::unique_ptr<CKeluMessage> owned(message);
    if (map) map->emplace(message->GetLocalId(), std::move(owned));
  }
  SortSessionsAdapter();
}

void CKeluMessengerData::LoadBuddyGroups() {
  std::vector<BuddyGroupRow> rows;
  if (!db_->LoadBuddyGroups(rows)) {
    rosterGroupList_.clear();
    return;
  }
  BuildRosterGroupsToSync(rows);
  for (const BuddyGroupRow& row : rows) {
    auto group = std::make_unique<CMessengerBuddyGroup>(this);
    if (!group->FromRow(row)) continue;
    std::vector<Hux::CStringW> members;
    if (db_->LoadBuddyGroupMembersById(row.row_id, members))
      group->LoadMembers(std::set<Hux::CStringW>(members.begin(), members.end()));
    buddyGroupsByKey_[group->GetGroupId()] = group.get();
    buddyGroups_.push_back(std::move(group));
  }
}

void CKeluMessengerData::LoadSettings() {
  idSetA_.clear();
  db_->LoadIdSetA(idSetA_);
  int five[5] = {0, 0, 0, 0, 0};
  if (db_->LoadFiveValues(five[0], five[1], five[2], five[3], five[4]))
    std::copy(std::begin(five), std::end(five), fiveValues_.begin());
  idSetB_.clear();
  db_->LoadIdSetB(idSetB_);
  idSetC_.clear();
  db_->LoadIdSetC(idSetC_);
  sessionMarks_.clear();
  db_->LoadSessionMarks(sessionMarks_);
  Hux::CStringW resource;
  db_->LoadOwnResourceName(resource);
  if (resource.IsEmpty()) {
    ownResource_ = MakeOwnResourceRecord();
  } else {
    ownResource_ = ResourceRecord();
    ownResource_.name = resource;
  }
  accountValue_ = db_->LoadAccountValue(account_.jid);
  db_->LoadMyStatusText(statusText_);
  std::vector<Hux::CStringW> hidden;
  if (db_->LoadHiddenSessions(hidden)) hiddenSessions_.insert(hidden.begin(), hidden.end());
}

void CKeluMessengerData::LoadSubscribeRequests() {
  std::vector<SubscribeRequestRow> rows;
  if (!db_->LoadSubscribeRequests(rows)) return;
  for (const SubscribeRequestRow& row : rows) {
    auto request = std::make_unique<CKeluSubsrcibeRequest>();
    request->SetRowId(row.row_id);
    request->SetJid(row.jid);
    request->SetMessage(row.message);
    request->SetValueA(row.value_a);
    request->SetTime(row.time);
    request->SetKind(row.kind);
    request->SetState(row.state);
    requests_.push_back(std::move(request));
  }
  SortSubscribeRequests();
}

void CKeluMessengerData::Reset() {
  account_.jid.Empty();
  vcards_.ClearAll();
  mergedBuddies_.clear();
  ownProfile_ = TenStringRecord();
  idSetA_.clear();
  idSetC_.clear();
  idSetB_.clear();
  sessionMarks_.clear();
  fiveValues_ = {};
  ResetAccountExtras();
  hiddenSessions_.clear();
  // The views hold pointers into what follows: empty them first.
  sessionView_.clear();
  // Messages point at attachments and sessions: they go before both.
  messages_.clear();
  attachments_.clear();
  groups_.clear();
  requests_.clear();
  sessions_.clear();
  buddyGroupsByKey_.clear();
  directoryGroup_ = nullptr;
  buddyGroups_.clear();
  rosterGroupList_.clear();
  myPresence_ = 3;
  statusText_.Empty();
  groupVersionFetchTime_ = Hux::Time();
  metricsCheckTime_ = Hux::Time();
  vcardWalkTime_ = Hux::Time();
  // Files point at the infos: the files go first.
  files_.clear();
  downloadInfos_.clear();
  shareInfos_.clear();
  if (db_) {
    if (IMessengerE2EStore* e2e = db_->GetE2EStore())
      e2e->PurgeOldSessionKeys(kSessionKeyMaxMinutes, kSessionKeyMaxMinutes);
  }
  // Per-account values the next account must not read.
  accountValue_ = 0;
  ownResource_ = MakeOwnResourceRecord();
  valuePairA_ = valuePairB_ = valuePairLoaded_ = 0;
  db_ = nullptr;
}

}  // namespace ns_kelu_messager
