#include "messenger_store/messenger_data.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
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
  // Buddies and members of an open still unread come from the file they belong to, before another is opened.
  vcards_.LoadDeferred();
  ReadWaitingMembers();
  if (!text2.IsEmpty() && !text3.IsEmpty()) {
    if (kelu_data::IKeluClientData* clientData = Hux::GetKeluClientData())
      clientData->OpenMessengerDB(text2, text3, account_.jid);
  }
  int created = 0;
  // The database may still check a file the last session left open while the model is read; a damaged
  // verdict already in drops the model, so that such a file loads nothing, as one refused at open.
  if (!db_->BeginOpenAccount(account_, &created)) {
    Hux::LogError("messenger_store", "The messenger database of the account did not open");
    return;
  }
  LoadBuddies();
  LoadGroups();
  LoadSessions();
  if (!db_->FinishOpenAccount()) {
    DropLoadedModel();
    // The database starts a new file in place of one it found damaged: the model is read from that one.
    if (!db_->OpenAccount(account_, &created)) {
      Hux::LogError("messenger_store", "The messenger database of the account did not open");
      return;
    }
    LoadBuddies();
    LoadGroups();
    LoadSessions();
  }
  if (account_.full_profile == 1) LoadBuddyGroups();
  LoadSettings();
  LoadOwnDeviceListVersion();
  std::stable_sort(buddyGroups_.begin(), buddyGroups_.end(),
                   [](const auto& a, const auto& b) { return BuddyGroupLess(a.get(), b.get()); });
  LoadSubscribeRequests();
}

void CKeluMessengerData::DropLoadedModel() {
  // In the order of Reset: the views and messages point into what follows them.
  sessionView_.clear();
  messages_.clear();
  ++messageMapsGeneration_;
  attachments_.clear();
  groups_.clear();
  DropDueSessionRows();
  sessions_.clear();
  SessionsChanged();
  vcards_.ClearAll();
}

void CKeluMessengerData::LoadBuddies() {
  // Sign-in needs no buddy: they are read when the set is first asked for, as this account's at sign-in.
  IKeluMsgContext* context = sink_ ? sink_->GetMsgContext() : nullptr;
  const int fullProfile = account_.full_profile;
  vcards_.DeferLoad([this, context, fullProfile](CKeluVCardMgr& vcards) { ReadBuddies(vcards, context, fullProfile); });
}

void CKeluMessengerData::ReadBuddies(CKeluVCardMgr& vcards, IKeluMsgContext* context, int fullProfile) {
  // Each buddy is built as its row is read (taking the row's texts); they join the vCard manager only
  // once the whole read succeeded, so a failed read loads none.
  if (!db_) return;
  std::vector<std::unique_ptr<CKeluBuddy>> built;
  BlockArena arena;
  if (!db_->ForEachBuddyRow([&](BuddyRow&& row) {
        if (std::unique_ptr<CKeluBuddy> buddy = BuddyFromRow(std::move(row), context, fullProfile, &arena))
          built.push_back(std::move(buddy));
      }))
    return;
  vcards.Reserve(built.size());
  for (auto& buddy : built) vcards.AddBuddy(buddy.release());
}

std::unique_ptr<CKeluBuddy> CKeluMessengerData::BuddyFromRow(BuddyRow&& row, IKeluMsgContext* context, int fullProfile,
                                                             BlockArena* arena) const {
  if (row.email.IsEmpty() && fullProfile == 0) return nullptr;
  std::unique_ptr<CKeluBuddy> buddy(NewBuddy(context, arena));
  if (buddy) buddy->LoadFromRow(std::move(row), arena);
  return buddy;
}

void CKeluMessengerData::LoadGroups() {
  std::vector<GroupRow> rows;
  if (!db_->LoadGroups(rows)) return;
  // The groups made here by jid (views of the map's keys, which never move) with the members read for them.
  struct Made {
    CKeluGroup* group;
    WideList members;
  };
  std::unordered_map<std::u16string_view, Made> made;
  made.reserve(rows.size());
  for (GroupRow& row : rows) {
    if (row.jid.IsEmpty()) continue;
    // An existing entry for the jid is kept.
    auto [it, inserted] = groups_.try_emplace(std::move(row.jid));
    if (!inserted) continue;
    it->second = GroupFromRow(it->first, std::move(row));
    made.emplace(it->first.view(), Made{it->second.get(), {}});
  }
  // Every group's members come in one read; a failed read leaves every group without members.
  bool read = db_->ForEachGroupMemberRun([&made](const Hux::CStringW& jid, WideList&& run) {
    auto it = made.find(jid.view());
    if (it == made.end()) return;
    WideList& members = it->second.members;
    if (members.empty()) {
      members = std::move(run);
    } else {
      members.insert(members.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    }
  });
  if (!read) return;
  for (auto& [jid, group] : made) group.group->SetMembers(std::move(group.members));
}

std::unique_ptr<CKeluGroup> CKeluMessengerData::GroupFromRow(const Hux::CStringW& jid, GroupRow&& row) {
  auto group = std::make_unique<CKeluGroup>(jid, this);
  group->SetOwner(row.owner_jid);
  group->SetName(row.name);
  group->SetRoomVersion(row.room_version);
  group->SetFlags(static_cast<uint32_t>(row.flags));
  for (const auto& admin : row.admins) group->AddAdmin(admin);
  return group;
}

CKeluChatSession* CKeluMessengerData::NewSession() { return new CKeluChatSession(this, this, this, sink_); }

CKeluChatSession* CKeluMessengerData::SessionFromRow(SessionRow&& row) {
  if (row.session_id.IsEmpty()) return nullptr;
  CKeluChatSession* session = NewSession();
  if (row.is_group == 1) {
    session->SetGroupSession(std::move(row.session_id));
  } else {
    session->SetBuddySession(std::move(row.session_id));
  }
  session->SetLastTime(row.last_message_time ? Hux::Time::FromTimeT(static_cast<time_t>(row.last_message_time))
                                             : Hux::Time());
  session->SetReadMarker(row.read_marker);
  session->SetLastMessageId(Hux::IntToStringW(row.last_message_row_id));
  session->SetUnreadCount(row.unread_count);
  return session;
}

void CKeluMessengerData::LoadSessions() {
  // Sessions are built straight into the list as their rows are read and stay only once the whole read
  // succeeded. A row repeating an id read before is left out. Into an empty list the loaded sessions make the
  // index, which tells the repeats; else an index of their own does and the store's is built when next used.
  const size_t before = sessions_.size();
  const bool intoEmpty = before == 0;
  if (intoEmpty) SessionsChanged();  // until the read succeeds
  const bool read = db_->ForEachSessionRow([this](SessionRow&& row) {
    if (CKeluChatSession* session = SessionFromRow(std::move(row))) sessions_.emplace_back(session);
  });
  const auto firstLoaded = sessions_.begin() + static_cast<std::ptrdiff_t>(before);
  if (!read) {
    sessions_.erase(firstLoaded, sessions_.end());
    return;
  }
  JidIndex<CKeluChatSession*> ownIndex;
  JidIndex<CKeluChatSession*>& index = intoEmpty ? sessionIndex_ : ownIndex;
  index.Clear();
  index.Reserve(sessions_.size() - before);
  bool repeats = false;
  for (auto it = firstLoaded; it != sessions_.end(); ++it) {
    if (IndexSessionOnce(index, it->get())) continue;
    it->reset();
    repeats = true;
  }
  if (repeats) sessions_.erase(std::remove(firstLoaded, sessions_.end(), nullptr), sessions_.end());
  // A session's message map is made when its first message is cached (GetSessionMessageMap): an empty
  // map and a missing one answer every look-up alike.
  if (intoEmpty) {
    sessionIdsRepeat_ = false;
    sessionIndexStale_ = false;
  } else {
    SessionsChanged();
  }
  int flag = 0;
  SortSessionsWith(&flag, nullptr);
  int walked = 0;
  for (const auto& session : sessions_) {
    if (walked++ >= kSessionsWithLastMessage) break;
    int32_t rowId = -1;
    if (!Hux::StringToInt(session->GetLastMessageId(), &rowId) || rowId == -1) continue;
    MessageRow row;
    if (!db_->LoadMessageByRowId(session->SessionIdRef(), rowId, row)) continue;
    CacheStoredRow(session->SessionIdRef(), row);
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
  std::vector<CMessengerBuddyGroup*> loaded;
  for (const BuddyGroupRow& row : rows) {
    auto group = std::make_unique<CMessengerBuddyGroup>(this);
    if (!group->FromRow(row)) continue;
    loaded.push_back(group.get());
    buddyGroupsByKey_[group->GetGroupId()] = group.get();
    buddyGroups_.push_back(std::move(group));
  }
  // Members are read when first used, unless a directory group marks its members listed as they load.
  auto readAll = [this](std::unordered_map<int32_t, std::vector<Hux::CStringW>>& membersOf) {
    return db_ && db_->ForEachBuddyGroupMember(
                      [&membersOf](int32_t rowId, Hux::CStringW&& jid) { membersOf[rowId].push_back(std::move(jid)); });
  };
  auto readOne = [this](int32_t rowId, std::vector<Hux::CStringW>& members) {
    return db_ && db_->LoadBuddyGroupMembersById(rowId, members);
  };
  const bool directory =
      std::any_of(loaded.begin(), loaded.end(), [](const CMessengerBuddyGroup* g) { return g->IsDirectoryGroup(); });
  if (!directory) {
    memberReader_ = std::make_unique<BuddyGroupMemberReader>(readAll, readOne);
    for (CMessengerBuddyGroup* group : loaded) memberReader_->Wait(group);
    return;
  }
  // Every group's members in one read; should it fail, each group reads its own, as one read per group did.
  std::unordered_map<int32_t, std::vector<Hux::CStringW>> membersOf;
  const bool allRead = readAll(membersOf);
  for (CMessengerBuddyGroup* group : loaded) {
    if (allRead) {
      auto it = membersOf.find(group->GetRowId());
      group->LoadMembers(it == membersOf.end() ? std::vector<Hux::CStringW>() : std::move(it->second));
    } else if (std::vector<Hux::CStringW> members; readOne(group->GetRowId(), members)) {
      group->LoadMembers(std::move(members));
    }
  }
}

void CKeluMessengerData::ReadWaitingMembers() {
  if (memberReader_) memberReader_->Read();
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
  uncommitted_.clear();
  unstoredMessages_.clear();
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
  ++messageMapsGeneration_;
  attachments_.clear();
  groups_.clear();
  requests_.clear();
  DropDueSessionRows();
  sessions_.clear();
  SessionsChanged();
  buddyGroupsByKey_.clear();
  directoryGroup_ = nullptr;
  buddyGroups_.clear();
  memberReader_.reset();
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
