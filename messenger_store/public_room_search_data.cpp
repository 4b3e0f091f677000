/*
 * Runs a room search page by page through the search utility and reports to the sink. One request
 * is awaited at a time, identified by its pending id; a matching answer appends its rooms and
 * replaces the cursor that the next page is asked with.
 */
#include "messenger_store/public_room_search_data.h"

#include "messenger_store/messenger_search_util.h"

namespace ns_kelu_messager {

void CKeluPublicRoomSearchData::Clear() {
  results_.clear();
  filter_.clear();
  cursor_.clear();
  pendingRequestId_ = Hux::CStringW();
}

int32_t CKeluPublicRoomSearchData::RunSearch() {
  // Emptied first so that a call which supplies no id leaves the search idle rather than waiting
  // on an old one.
  pendingRequestId_ = Hux::CStringW();
  return util_->SearchPublicRooms(pageSize_, filter_, cursor_, pendingRequestId_);
}

int32_t CKeluPublicRoomSearchData::Search(const std::string& filter, int32_t pageSize) {
  Clear();
  filter_ = filter;
  pageSize_ = pageSize;
  if (!util_) return 0;
  return RunSearch();
}

int32_t CKeluPublicRoomSearchData::SearchNextPage() {
  if (IsSearching() || cursor_.empty() || !util_) return 0;
  return RunSearch();
}

void CKeluPublicRoomSearchData::GetResultAt(int32_t index, qvx_xmpp::RoomItemParam& out) {
  if (index < 0 || index >= GetResultCount()) {
    out = qvx_xmpp::RoomItemParam();
    return;
  }
  out.Assign(results_[static_cast<size_t>(index)]);
}

int32_t CKeluPublicRoomSearchData::JoinRoom(const Hux::CStringW& roomJid) {
  return util_ ? util_->JoinPublicRoom(roomJid) : 0;
}

int32_t CKeluPublicRoomSearchData::OnSearchAnswer(const Hux::CStringW& requestId, int32_t errorCode,
                                                  const std::vector<qvx_xmpp::RoomItemParam>& rooms,
                                                  const std::string& nextCursor) {
  // Nothing awaited: an answer cannot be ours, even one without an id.
  if (pendingRequestId_.IsEmpty() || requestId != pendingRequestId_) return 1;
  // Reset before the sink is called, so the sink can ask for the next page from inside its
  // callback and a repeated answer is ignored.
  pendingRequestId_ = Hux::CStringW();
  const int32_t before = GetResultCount();
  // A failed page keeps the rooms and cursor, so SearchNextPage can ask for it again.
  if (errorCode != 0) {
    if (sink_) sink_->OnSearchResult(errorCode, before, 0);
    return 1;
  }
  cursor_ = nextCursor;
  for (const auto& room : rooms) results_.emplace_back().Assign(room);
  // With 50 rooms held and 20 arriving, the sink gets 0, 50, 20: the new rows start at index 50.
  if (sink_) sink_->OnSearchResult(0, before, static_cast<int32_t>(rooms.size()));
  return 1;
}

void CKeluPublicRoomSearchData::OnJoinRoomResult(const Hux::CStringW& roomJid, int32_t code) {
  if (sink_) sink_->OnJoinRoomResult(roomJid, code);
}

}  // namespace ns_kelu_messager
