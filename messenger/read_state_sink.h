#pragma once
// The messenger as the read-state cache's way to the stored sessions: a session's read state and the
// session jid of a bare id the server names. Main thread only.

#include <cstdint>

#include "hux/cstring.h"

namespace ns_kelu_messager {

// A read position handed to the sink; fromSync 1 when it comes from a full sync.
struct ReadStateRecord {
  Hux::CStringW sessionId;
  int64_t position = 0;
  int32_t fromSync = 0;
  Hux::CStringW archiveId;  // the message read, where the reading device knew its archive id
};

// What applying a read position did: whether the session changed and its read marker before.
struct ReadStateResult {
  int32_t changed = 0;
  int32_t value2 = 0;
  int64_t previousMarker = 0;
  // The position applied, in this device's own times: the read message's own time when it is stored here.
  int64_t position = 0;
};

class IReadStateSink {
 public:
  virtual ReadStateResult GetSessionReadState(const ReadStateRecord& record) = 0;
  // 1 with the session jid when the store has or can create a session for the bare id, else 0.
  virtual int ResolveSessionJID(const Hux::CStringW& bareId, Hux::CStringW* jid) = 0;

 protected:
  ~IReadStateSink() = default;
};

}  // namespace ns_kelu_messager
