/*
 * Runs one contact search at a time and holds its outcome. Starting a search drops the former
 * results and notes the request id; the answer with that id is accepted once and each profile in
 * it becomes a buddy. Pictures missing on disk are requested through the search util, and a
 * finished download finds its buddy by way of the jid kept under its download id.
 */
#include "messenger_store/messenger_search_data.h"

#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messenger_search_util.h"

namespace ns_kelu_messager {

CKeluMessengerSearchData::CKeluMessengerSearchData() = default;
CKeluMessengerSearchData::~CKeluMessengerSearchData() = default;

// For a text search *isKey is left untouched, so the caller sets it to 0 beforehand.
Hux::CStringW CKeluMessengerSearchData::GetSearchText(int* isKey) {
  if (searchKey_.IsEmpty()) return searchText_;
  if (isKey) *isKey = 1;
  return searchKey_;
}

IKeluBuddy* CKeluMessengerSearchData::GetResultAt(int index) {
  if (index < 0 || index >= GetResultCount()) return nullptr;
  return results_[static_cast<size_t>(index)].get();
}

CKeluBuddy* CKeluMessengerSearchData::FindResultBuddy(const Hux::CStringW& jid) const {
  if (jid.IsEmpty()) return nullptr;
  for (const auto& buddy : results_)
    if (buddy->GetJid() == jid) return buddy.get();
  return nullptr;
}

IKeluBuddy* CKeluMessengerSearchData::FindResult(const Hux::CStringW& jid) { return FindResultBuddy(jid); }

void CKeluMessengerSearchData::Clear() {
  total_ = 0;
  pendingRequestId_ = Hux::CStringW();
  searchKey_ = Hux::CStringW();
  searchText_ = Hux::CStringW();
  // Forgetting the downloads makes OnAvatarDownloaded return 0 for pictures of an earlier search
  // that arrive late.
  avatarDownloads_.clear();
  results_.clear();
}

void CKeluMessengerSearchData::StartKeySearch(const Hux::CStringW& key, const Hux::CStringW& requestId) {
  // Clear has to come first, or it would wipe the key and the request id just set.
  Clear();
  searchKey_ = key;
  pendingRequestId_ = requestId;
}

void CKeluMessengerSearchData::StartTextSearch(const Hux::CStringW& text, const Hux::CStringW& requestId) {
  Clear();
  searchText_ = text;
  pendingRequestId_ = requestId;
}

int CKeluMessengerSearchData::OnSearchAnswer(const Hux::CStringW& requestId, int32_t total,
                                             const std::vector<TenStringRecord>& found) {
  // Nothing awaited: an answer cannot be ours, even one without an id.
  if (pendingRequestId_.IsEmpty() || requestId != pendingRequestId_) return 0;
  pendingRequestId_ = Hux::CStringW();
  // Without a util the answer is used up and reported as ours, but the total and the results stay
  // empty.
  if (!util_) return 1;
  total_ = total;
  for (const TenStringRecord& profile : found) {
    std::unique_ptr<CKeluBuddy> buddy(NewBuddy(nullptr));
    if (!buddy) continue;
    buddy->SetJidAndEmail(profile.texts[kProfileJid], {});
    buddy->SetScreenName(profile.texts[kProfileScreenName]);
    buddy->SetFirstName(profile.texts[kProfileFirstName]);
    buddy->SetLastName(profile.texts[kProfileLastName]);
    buddy->SetAvatarUrl(profile.texts[kProfileAvatarUrl]);
    // The pointer stays valid while the vector grows, since only the owning pointers are moved,
    // not the buddies.
    CKeluBuddy* added = results_.emplace_back(std::move(buddy)).get();
    Hux::CStringW localPath;
    if (util_->IsSearchPictureMissing(added->GetAvatarUrl(), localPath)) {
      Hux::CStringW downloadId;
      // If the download does not start, the contact stays in the results without a picture.
      if (util_->DownloadSearchPicture(added->GetAvatarUrl(), added->GetJid(), downloadId))
        avatarDownloads_.emplace(downloadId, added->GetJid());
    } else {
      added->SetLocalAvatarPath(localPath);
      added->MarkAvatarPresent();
    }
  }
  return 1;
}

int CKeluMessengerSearchData::OnAvatarDownloaded(const Hux::CStringW& requestId, const Hux::CStringW& localPath,
                                                 int32_t code, Hux::CStringW& jid) {
  if (requestId.IsEmpty()) return 0;
  auto it = avatarDownloads_.find(requestId);
  if (it == avatarDownloads_.end()) return 0;
  // The jid is copied before the erase, which destroys the entry. It is returned for a failed
  // download too; only code 0 gives the buddy its picture.
  jid = it->second;
  avatarDownloads_.erase(it);
  if (code == 0) {
    if (CKeluBuddy* buddy = FindResultBuddy(jid)) {
      buddy->SetLocalAvatarPath(localPath);
      buddy->MarkAvatarPresent();
    }
  }
  return 1;
}

}  // namespace ns_kelu_messager
