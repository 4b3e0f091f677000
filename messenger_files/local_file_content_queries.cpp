// The provider's page queries: enough in memory, else a page from the database, then the newest files.

#include <algorithm>

#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file.h"
#include "messenger_files/local_file_content_provider.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_message.h"

namespace ns_kelu_messager {

namespace {

// These overloads let SelectNewest and HoldsEnough walk either a map of files, which holds its
// keys by value, or a vector of candidates, which holds pointers to them.
inline const Hux::CStringW& KeyRef(const Hux::CStringW& key) { return key; }
inline const Hux::CStringW& KeyRef(const Hux::CStringW* key) { return *key; }
inline IKeluFile* FilePtr(IKeluFile* file) { return file; }
inline IKeluFile* FilePtr(const std::unique_ptr<IKeluFile>& file) { return file.get(); }
const std::vector<int32_t> kListMasks = {2, 1};
const std::set<int32_t> kPictureTypes = {1, 4, 5};

bool IsUsableFile(const IKeluFile* file) { return file && !file->GetFileName().IsEmpty() && file->GetFileSize() != 0; }

bool MatchesTypeFilter(const std::set<int32_t>& types, const IKeluFile* file) {
  return types.empty() || types.count(file->GetFileType()) != 0;
}

bool MatchesAttributeFilter(const std::vector<int32_t>& masks, const IKeluFile* file) {
  if (masks.empty()) return true;
  if (!file) return false;
  // Masks restrict share rows only. A file of another source kind passes whatever they are.
  if (file->GetSourceKind() != kSourceShareRow) return true;
  for (int32_t mask : masks) {
    // One shared bit with one mask is enough: masks {2, 1} admit an attribute set of 3 and reject
    // 4. The mask is sign-extended to 64 bits, so a negative one also tests the upper half.
    if (static_cast<uint64_t>(static_cast<int64_t>(mask)) & file->GetAttributeSet()) return true;
  }
  return false;
}

bool AtOrBefore(const IKeluFile* file, int64_t anchor) { return file->GetFileTime() <= anchor; }

// A file with no recorded owner counts as somebody else's.
bool NotOwnedBy(const IKeluFile* file, const Hux::CStringW& jid) {
  return file->GetOwnerJid().IsEmpty() || file->GetOwnerJid() != jid;
}

struct Pick {
  const Hux::CStringW* key;
  IKeluFile* file;
  NewestKey order;
};

// The `limit` newest of the files that pass, newer first; equal files in key order, as a stable
// sort of a key-ordered map leaves them.
std::vector<Pick> NewestOf(std::vector<Pick> picks, int64_t limit) {
  // Clamping keeps the partial_sort middle inside the vector: 5 picks with a limit of 21 give 5,
  // and a negative limit gives 0.
  const size_t take = static_cast<size_t>(std::clamp<int64_t>(limit, 0, static_cast<int64_t>(picks.size())));
  auto before = [](const Pick& a, const Pick& b) {
    if (IsNewer(a.order, b.order)) return true;
    if (IsNewer(b.order, a.order)) return false;
    // partial_sort is not stable, so the key has to settle ties to keep equal files in a fixed
    // order.
    return *a.key < *b.key;
  };
  std::partial_sort(picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(take), picks.end(), before);
  picks.resize(take);
  return picks;
}

template <typename Range, typename Pred>
FileMap SelectNewest(const Range& from, int64_t limit, Pred pass) {
  std::vector<Pick> picks;
  for (const auto& [key, held] : from) {
    IKeluFile* file = FilePtr(held);
    // The pick points at the key inside the range instead of copying it, so the range must stay
    // unchanged until the selection is built.
    if (file && pass(file)) picks.push_back({&KeyRef(key), file, NewestKeyOf(file)});
  }
  FileMap out;
  for (const Pick& pick : NewestOf(std::move(picks), limit)) out.emplace(*pick.key, pick.file);
  return out;
}

// Entries are appended in the map's own order. The newest-first order decides which files are in
// the selection, not how they are listed here.
void ToEntries(const FileMap& selection, FileContentList& result) {
  for (const auto& [key, file] : selection) {
    // Files without a web file id are dropped after the limit was applied, so the page can come
    // out shorter than the selection.
    if (!file || file->GetWebFileId().IsEmpty()) continue;
    FileContentEntry entry;
    BuildFileContentEntry(file, entry);
    result.push_back(entry);
  }
}

// Counts the candidates that pass, one by one: enough once the count is reached after a candidate.
template <typename Range, typename Pred>
bool HoldsEnough(const Range& candidates, int32_t count, Pred pass) {
  int64_t matched = 0;
  for (const auto& [key, held] : candidates) {
    IKeluFile* file = FilePtr(held);
    if (file && pass(file)) ++matched;
    // The test sits inside the loop, so with a count of 0 the first candidate answers true even if
    // it does not match, while an empty range still answers false.
    if (matched >= count) return true;
  }
  return false;
}

// One page from the kept order: the files that match, newest first; `takes` (asked of matching files
// only) admits them into the selection until it holds `limit`. Answers whether memory holds enough:
// `count` matching files (for a count of 0 or less, any candidate at all).
template <typename Skip, typename Matches, typename Takes>
bool WalkPage(const FileOrderIndex* first, const FileOrderIndex* second, int32_t count, int64_t limit,
              bool anyCandidate, Skip skip, Matches matches, Takes takes, FileMap& selection) {
  int64_t matched = 0;
  auto full = [&] { return static_cast<int64_t>(selection.size()) >= limit; };
  if (count > 0 || limit > 0) {
    WalkNewestFirst(first, second, [&](const FileOrderIndex::Item& item) {
      if (skip(item.file) || !matches(item.file)) return true;
      // A matching file counts here before `takes` is asked, so a hidden file helps to make memory
      // "enough" without using a place in the selection.
      ++matched;
      if (!full() && takes(item.file)) selection.emplace(*item.key, item.file);
      // The walk goes on until the selection is full and the count is reached. With count 2, limit
      // 3 and matching files A (hidden), B, C, D, it stops at D: four matched, and B, C and D were
      // taken.
      return !full() || matched < count;
    });
  }
  // For a count of 0 or less this gives the same answer as HoldsEnough, which needs just one
  // candidate of any kind.
  return count <= 0 ? anyCandidate : matched >= count;
}

}  // namespace

// Finds the message that carried the file by session id and message file id, and asks whether it
// is end-to-end encrypted with a key. Without a message container, or when no message is found,
// the file is not hidden.
bool LocalFileContentProvider::IsHiddenE2EFile(IKeluFile* file) const {
  if (!messageContainer_ || !file) return false;
  CKeluMessage* message = messageContainer_->FindMessageAdapter(file->GetSessionId(), file->GetMessageFileId());
  return message && message->IsE2EWithKey();
}

// A file row belongs to the one session it names and is dated by its own time. A share row belongs
// to every session it was shared to. The usable check also rejects null, so the lines after it may
// dereference the file.
bool LocalFileContentProvider::MatchesSessionQuery(const FileSessionQuery& query, IKeluFile* file) const {
  if (query.id.IsEmpty() || !IsUsableFile(file)) return false;
  if (file->GetSourceKind() == kSourceFileRow) {
    return MatchesTypeFilter(query.types, file) && file->GetSessionId() == query.id && AtOrBefore(file, query.anchor);
  }
  if (file->GetSourceKind() != kSourceShareRow) return false;
  if (!MatchesAttributeFilter(query.masks, file) || !MatchesTypeFilter(query.types, file)) return false;
  IKeluFileShareInfo* info = file->GetShareInfo();
  if (!info) return false;
  for (IKeluShareAction* action : info->GetActionList()) {
    // One share to this session at or before the anchor is enough: with an anchor of 100, shares
    // at 90 and 150 match through the first. The file's own time is not looked at.
    if (action && action->GetSharedSessionId() == query.id && action->GetShareTime() <= query.anchor) return true;
  }
  return false;
}

// One map of every session's files and then the file-list entries (with the list), first inserted
// key winning, built as a list: a key is looked up across sessions only when it is held twice.
std::vector<LocalFileContentProvider::Candidate> LocalFileContentProvider::FlattenAllFiles(bool withList) const {
  auto inSecond = [&](const Hux::CStringW& webFileId) {
    return withList && webIdsAlsoListed_ > 0 && listFiles_.count(webFileId) != 0;
  };
  std::vector<Candidate> out;
  std::set<Hux::CStringW> insertedTwiceHeld;
  for (const auto& [session, files] : messageFiles_) {
    for (const auto& [key, file] : files) {
      // This test comes before the key is claimed below. If key K is in sessions A and B and A's
      // file gives way to a list entry, B's file can still go in under K.
      if (!file || inSecond(file->GetWebFileId())) continue;
      if (keysHeldTwice_ > 0) {
        auto use = keyUse_.find(key);
        if (use != keyUse_.end() && use->second > 1 && !insertedTwiceHeld.insert(key).second) continue;
      }
      out.push_back({&key, file.get()});
    }
  }
  if (!withList) return out;
  for (const auto& [key, file] : listFiles_) {
    if (!file) continue;
    // A list entry loses its place only to a message file that really went in above, so files that
    // gave way there are left out of this check in the same manner.
    if (keysAlsoListed_ > 0 && keyUse_.count(key)) {
      bool taken = false;
      for (const auto& [session, files] : messageFiles_) {
        auto it = files.find(key);
        if (it != files.end() && it->second && !inSecond(it->second->GetWebFileId())) taken = true;
      }
      if (taken) continue;
    }
    out.push_back({&key, file.get()});
  }
  return out;
}

// The candidates of FlattenAllFiles that a session query can match: that session's message files
// and, for a group, the file-list entries.
std::vector<LocalFileContentProvider::Candidate> LocalFileContentProvider::SessionCandidates(const Hux::CStringW& id,
                                                                                             bool group) const {
  // A list key that is also a message key needs the whole merge; the plain walk below covers the rest.
  if (group && keysAlsoListed_ > 0) return FlattenAllFiles(true);
  std::vector<Candidate> out;
  auto session = messageFiles_.find(id);
  if (session != messageFiles_.end()) {
    for (const auto& [key, file] : session->second) {
      if (!file || (group && webIdsAlsoListed_ > 0 && listFiles_.count(file->GetWebFileId()))) continue;
      bool shadowed = false;
      auto use = keysHeldTwice_ > 0 ? keyUse_.find(key) : keyUse_.end();
      // Repeats the first-key-wins rule of the full merge for one session: this copy is left out
      // if an earlier session holds the key with a file that does not itself give way. That holds
      // even though the earlier file belongs to another session.
      if (use != keyUse_.end() && use->second > 1) {
        for (auto earlier = messageFiles_.begin(); earlier != session && !shadowed; ++earlier) {
          auto it = earlier->second.find(key);
          shadowed =
              it != earlier->second.end() && it->second && !(group && listFiles_.count(it->second->GetWebFileId()));
        }
      }
      if (!shadowed) out.push_back({&key, file.get()});
    }
  }
  if (group) {
    for (const auto& [key, file] : listFiles_) {
      if (file) out.push_back({&key, file.get()});
    }
  }
  return out;
}

// A message file whose web file id is also a file-list key gives way to the list entry in a merge.
bool LocalFileContentProvider::GivesWayToListEntry(IKeluFile* file) const {
  if (webIdsAlsoListed_ == 0 || !file) return false;
  auto listed = listFiles_.find(file->GetWebFileId());
  // The walk also asks this about the list entries themselves, and an entry must not give way to
  // itself.
  return listed != listFiles_.end() && listed->second.get() != file;
}

int LocalFileContentProvider::SelectSessionFiles(const FileSessionQuery& query, FileContentList& result) {
  if (!query.IsValid() || !merger_) return 0;
  const bool group = query.id.Find(u"@conference") >= 0;
  auto matches = [&](IKeluFile* file) { return MatchesSessionQuery(query, file); };
  auto takes = [&](IKeluFile* file) { return IsUsableFile(file) && !IsHiddenE2EFile(file) && matches(file); };
  // One file more than asked for is selected: a count of 20 gives up to 21. The sum is done in 64
  // bits so that the largest count does not overflow.
  const int64_t limit = int64_t{query.count} + 1;
  FileMap selection;
  bool enough = false;
  if (KeptOrderServes()) {
    // Has to come before the walk, because a file's place depends on its share times and these can
    // change while the file stays cached.
    RefreshOrder();
    auto session = sessionOrder_.find(query.id);
    auto givesWay = [&](IKeluFile* file) { return group && GivesWayToListEntry(file); };
    auto notHidden = [&](IKeluFile* file) { return !IsHiddenE2EFile(file); };
    enough = WalkPage(session == sessionOrder_.end() ? nullptr : &session->second, group ? &listOrder_ : nullptr,
                      query.count, limit, HasCandidates(group), givesWay, matches, notHidden, selection);
  } else {
    const std::vector<Candidate> candidates = SessionCandidates(query.id, group);
    enough = !candidates.empty() && HoldsEnough(candidates, query.count, matches);
    if (enough) selection = SelectNewest(candidates, limit, takes);
  }
  if (!enough) {
    selection.clear();
    // A failed load answers 0 and leaves the result untouched. After a successful one there is no
    // second check of the count: whatever memory now holds is the answer, even if it is short.
    if (!LoadSessionPage(query)) return 0;
    // Selects afresh from the maps, since the load may have changed them. The index operator
    // creates an empty map for a session that has none yet.
    const FileMap a = SelectNewest(messageFiles_[query.id], limit, takes);
    FileMap b;
    if (group) b = SelectNewest(listFiles_, limit, takes);
    FileMap merged;
    merger_->MergeFileMaps(a, b, merged);
    // Each side brings up to the limit, so the merged map can exceed it (21 and 21 for a count of
    // 20) and is cut again.
    selection = SelectNewest(merged, limit, takes);
  }
  ToEntries(selection, result);
  return 1;
}

int LocalFileContentProvider::SelectOwnerFiles(const FileOwnerQuery& query, FileContentList& result) {
  if (!query.IsValid()) return 0;
  auto matches = [&](IKeluFile* file) {
    return IsUsableFile(file) && file->GetOwnerJid() == query.ownerJid && MatchesTypeFilter(query.types, file) &&
           MatchesAttributeFilter(query.masks, file) && AtOrBefore(file, query.anchor);
  };
  auto takes = [&](IKeluFile* file) { return matches(file) && !IsHiddenE2EFile(file); };
  // The list's own order serves whatever keys the message files hold.
  if (useKeptOrder_) {
    RefreshOrder();
    auto never = [](IKeluFile*) { return false; };
    auto notHidden = [&](IKeluFile* file) { return !IsHiddenE2EFile(file); };
    FileMap selection;
    if (!WalkPage(nullptr, &listOrder_, query.count, query.count, !listFiles_.empty(), never, matches, notHidden,
                  selection)) {
      if (!LoadOwnerPage(query)) return 0;
      selection.clear();
      RefreshOrder();
      // The answer is ignored on this second walk: the database has been asked, so a short page is
      // accepted.
      WalkPage(nullptr, &listOrder_, query.count, query.count, true, never, matches, notHidden, selection);
    }
    ToEntries(selection, result);
    return 1;
  }
  // The page is loaded only when memory falls short. Both cases then select from the same list.
  if (!HoldsEnough(listFiles_, query.count, matches) && !LoadOwnerPage(query)) return 0;
  ToEntries(SelectNewest(listFiles_, query.count, takes), result);
  return 1;
}

int LocalFileContentProvider::SelectSharedWithMe(const std::set<int32_t>& types, const Hux::CStringW& jid,
                                                 int64_t anchor, int32_t count, FileContentList& result) {
  if (count == 0) return 1;
  if (!merger_ || jid.IsEmpty()) return 0;
  auto matches = [&](IKeluFile* file) {
    return IsUsableFile(file) && AtOrBefore(file, anchor) && MatchesTypeFilter(types, file) &&
           MatchesAttributeFilter(kListMasks, file) && NotOwnedBy(file, jid);
  };
  auto takes = [&](IKeluFile* file) { return matches(file) && !IsHiddenE2EFile(file); };
  FileMap selection;
  bool enough = false;
  if (KeptOrderServes()) {
    RefreshOrder();
    auto givesWay = [&](IKeluFile* file) { return GivesWayToListEntry(file); };
    auto notHidden = [&](IKeluFile* file) { return !IsHiddenE2EFile(file); };
    enough = WalkPage(&messageOrder_, &listOrder_, count, count, HasCandidates(true), givesWay, matches, notHidden,
                      selection);
  } else {
    const std::vector<Candidate> candidates = FlattenAllFiles(true);
    enough = !candidates.empty() && HoldsEnough(candidates, count, matches);
    if (enough) selection = SelectNewest(candidates, count, takes);
  }
  if (!enough) {
    selection.clear();
    if (!LoadSharedWithMePage(types, kListMasks, jid, anchor, count)) return 0;
    FileMap a;
    for (const auto& [session, files] : messageFiles_) {
      // Each session adds at most `count` files, so three sessions and a count of 20 leave up to
      // 60 for the cuts below.
      for (const auto& picked : SelectNewest(files, count, takes)) a.insert(picked);
    }
    const FileMap b = SelectNewest(listFiles_, count, takes);
    FileMap merged;
    merger_->MergeFileMaps(a, b, merged);
    selection = SelectNewest(merged, count, takes);
  }
  ToEntries(selection, result);
  return 1;
}

int LocalFileContentProvider::SelectAllFiles(FileContentList& result, int64_t anchor, int32_t count, int32_t mode) {
  if (count == 0) return 1;
  if (!fileInfoContainer_) return 0;
  const Hux::CStringW jid = GetMyJid();
  const std::set<int32_t> types = mode == 1 ? kPictureTypes : std::set<int32_t>();
  FileContentList shared;
  FileContentList owned;
  // Shared and owned files are queried separately, each up to the full count, because all the
  // newest files may lie on one side. An empty own jid makes this call fail, and with it the whole
  // query.
  if (!SelectSharedWithMe(types, jid, anchor, count, shared)) return 0;
  FileOwnerQuery ownerQuery;
  ownerQuery.ownerJid = jid;
  ownerQuery.count = count;
  ownerQuery.anchor = anchor;
  ownerQuery.types = types;
  ownerQuery.masks = kListMasks;
  if (!SelectOwnerFiles(ownerQuery, owned)) return 0;
  FileMap byWebId;
  for (const FileContentList* list : {&owned, &shared}) {
    for (const FileContentEntry& entry : *list) {
      // Looks the files up again by id instead of keeping pointers, since the second query may
      // load a page and replace list entries. An id found in both lists is kept once.
      if (IKeluFile* file = FindFileByWebId(entry.webFileId)) byWebId.emplace(file->GetWebFileId(), file);
    }
  }
  std::vector<Pick> picks;
  for (const auto& [key, file] : byWebId) picks.push_back({&key, file, NewestKeyOf(file)});
  // Here the order reaches the result: with count 2, owned files at 40 and 10 and shared ones at
  // 50 and 30 give 50, then 40.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return IsNewer(a.order, b.order); });
  int64_t taken = 0;
  for (const Pick& pick : picks) {
    if (taken >= count) break;
    if (pick.file->GetWebFileId().IsEmpty()) continue;
    FileContentEntry entry;
    BuildFileContentEntry(pick.file, entry);
    result.push_back(entry);
    ++taken;
  }
  return 1;
}

}  // namespace ns_kelu_messager
