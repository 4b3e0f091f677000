#pragma once
// A paged search for public group-chat rooms: page size, filter, the next-page cursor of the last answer and
// the room entries gathered over the pages, and the joining of a found room. The messenger core owns one,
// passes it the search answers and the join results, and clears it when the account changes. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "hux/cstring.h"
#include "qvx_xmpp/session_records.h"

namespace ns_kelu_messager {

class IMessengerSearchUtil;

constexpr int32_t kDefaultRoomPageSize = 50;

// The user interface's listener; not owned.
class IKeluPublicRoomSearchSink {
 public:
  virtual void OnSearchResult(int32_t errorCode, int32_t countBefore, int32_t countAdded) = 0;
  virtual void OnJoinRoomResult(const Hux::CStringW& roomJid, int32_t code) = 0;

 protected:
  ~IKeluPublicRoomSearchSink() = default;
};

class IKeluPublicRoomSearchData {
 public:
  virtual void SetSearchSink(IKeluPublicRoomSearchSink* sink) = 0;                         // 0
  virtual int32_t Search(const std::string& filter, int32_t pageSize) = 0;                 // 1
  virtual int32_t SearchNextPage() = 0;                                                    // 2
  virtual void Clear() = 0;                                                                // 3
  virtual int32_t GetResultCount() = 0;                                                    // 4
  virtual void GetResultAt(int32_t index, qvx_xmpp::RoomItemParam& out) = 0;               // 5
  virtual std::string GetFilter() = 0;                                                     // 6
  virtual int32_t HasMorePages() = 0;                                                      // 7
  virtual int32_t IsSearching() = 0;                                                       // 8
  virtual int32_t JoinRoom(const Hux::CStringW& roomJid) = 0;                              // 9

 protected:
  ~IKeluPublicRoomSearchData() = default;
};

class CKeluPublicRoomSearchData : public IKeluPublicRoomSearchData {
 public:
  CKeluPublicRoomSearchData() = default;
  virtual ~CKeluPublicRoomSearchData() = default;
  CKeluPublicRoomSearchData(const CKeluPublicRoomSearchData&) = delete;
  CKeluPublicRoomSearchData& operator=(const CKeluPublicRoomSearchData&) = delete;

  // IKeluPublicRoomSearchData
  void SetSearchSink(IKeluPublicRoomSearchSink* sink) override { sink_ = sink; }
  int32_t Search(const std::string& filter, int32_t pageSize) override;
  int32_t SearchNextPage() override;
  // The page size stays for the next search.
  void Clear() override;
  int32_t GetResultCount() override { return static_cast<int32_t>(results_.size()); }
  void GetResultAt(int32_t index, qvx_xmpp::RoomItemParam& out) override;
  std::string GetFilter() override { return filter_; }
  int32_t HasMorePages() override { return cursor_.empty() ? 0 : 1; }
  int32_t IsSearching() override { return pendingRequestId_.IsEmpty() ? 0 : 1; }
  int32_t JoinRoom(const Hux::CStringW& roomJid) override;

  // Virtual so a host that loads the module reaches them through the messenger core.
  virtual void SetSearchUtil(IMessengerSearchUtil* util) { util_ = util; }
  // Answers not awaited are ignored; the result is 1 either way.
  virtual int32_t OnSearchAnswer(const Hux::CStringW& requestId, int32_t errorCode,
                                 const std::vector<qvx_xmpp::RoomItemParam>& rooms, const std::string& nextCursor);
  virtual void OnJoinRoomResult(const Hux::CStringW& roomJid, int32_t code);

  int32_t PageSize() const { return pageSize_; }
  const Hux::CStringW& PendingRequestId() const { return pendingRequestId_; }

 private:
  int32_t RunSearch();

  IMessengerSearchUtil* util_ = nullptr;       // not owned
  IKeluPublicRoomSearchSink* sink_ = nullptr;  // not owned
  std::string filter_;
  std::string cursor_;
  int32_t pageSize_ = kDefaultRoomPageSize;
  std::vector<qvx_xmpp::RoomItemParam> results_;
  Hux::CStringW pendingRequestId_;
};

}  // namespace ns_kelu_messager
