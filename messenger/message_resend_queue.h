#pragma once
// The queue of stored messages that did not go out at once. An entry names its message by owner session
// and local id, never by pointer (the store owns the messages). A timer sweep, at most every 2 seconds,
// sends kind-1 entries again through the messenger (same message id, so a receiver that already stored
// the message drops the copy) and gives an entry up by the expiry table: a given-up send is marked
// failed (state 4) and the UI hears 5003. The upload, download and key-wait kinds are kept as entries but
// not worked on yet: the sweep leaves them alone. Main thread only.

#include <cstdint>
#include <vector>

#include "hux/cstring.h"
#include "hux/time.h"
#include "messenger/message_send_record.h"

namespace ns_kelu_messager {

class CKeluMessengerData;
class CMSGE2EContext;
class IKeluMessagerUtil;
class IMMAutoRequestSink;

class CMessageResendQueue : public ISendResendQueue {
 public:
  // Entry kinds.
  static constexpr int32_t kKindUploadThenSend = 0;
  static constexpr int32_t kKindSend = 1;
  static constexpr int32_t kKindPreviewDownload = 2;
  static constexpr int32_t kKindAudioDownload = 3;
  static constexpr int32_t kKindFilePreview = 4;
  // Entry states.
  static constexpr int32_t kStateNew = 0;
  static constexpr int32_t kStateUploadRunning = 3;
  static constexpr int32_t kStateDownloadRunning = 4;
  static constexpr int32_t kStateKeyWait = 6;
  static constexpr int32_t kStateDone = 10;
  static constexpr int32_t kStateGivenUp = 11;
  // The result a given-up entry reports.
  static constexpr int32_t kResultExpired = 5003;
  static constexpr int64_t kSweepSeconds = 2;

  struct Entry {
    Hux::CStringW sessionId;  // the message's owner session
    Hux::CStringW localId;
    Hux::CStringW messageId;  // as it was when queued (for the host and the tests)
    int32_t kind = kKindSend;
    Hux::Time created;
    int32_t state = kStateNew;
    int32_t retries = 0;
  };

  void Init(IMMAutoRequestSink* sink, IKeluMessagerUtil* host, CKeluMessengerData* data, CMSGE2EContext* e2e);
  // Sweeps when the last sweep is 2 seconds ago or more (or lies in the future: the clock went back).
  void OnTimer(Hux::Time now);
  void Sweep(Hux::Time now);
  // Queues a stored message once (by owner session and local id); a null or unstored message is ignored.
  void AddMessage(CKeluMessage* message, int kind) override;
  // Drops every entry without a report (sign-out).
  void Clear();
  // True when the entry must be given up now.
  static bool IsExpired(const Entry& entry, Hux::Time now);
  // Queue kind of a message type: 2 for types 1, 5 and 6; 3 for types 2 and 3; 1 for type 10; else 0.
  static int KindOfMessageType(int messageType);

  const std::vector<Entry>& Entries() const { return entries_; }
  bool IsWired() const { return sink_ && data_; }

 private:
  CKeluMessage* MessageOf(const Entry& entry) const;
  // Works on one entry; false when it is finished and leaves the list.
  bool Advance(Entry& entry, CKeluMessage* message);
  void GiveUp(const Entry& entry, CKeluMessage* message);

  IMMAutoRequestSink* sink_ = nullptr;
  IKeluMessagerUtil* host_ = nullptr;
  CKeluMessengerData* data_ = nullptr;
  CMSGE2EContext* e2e_ = nullptr;
  std::vector<Entry> entries_;
  Hux::Time lastSweep_;
};

}  // namespace ns_kelu_messager
