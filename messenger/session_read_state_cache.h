#pragma once
// The chat server's read positions per chat session. As built it is a shell: nothing feeds it yet, so it
// holds no position and no received message counts as already read until the read positions are built.
// Main thread only.

#include "hux/cstring.h"

namespace ns_kelu_messager {

class IReadStateSink;

class CSessionReadStateCache {
 public:
  void SetSink(IReadStateSink* sink) { sink_ = sink; }
  IReadStateSink* Sink() const { return sink_; }
  // 1 when a message of the session with that server time text is already read.
  int IsMessageRead(const Hux::CStringW& sessionJid, const Hux::CStringW& serverTimeText) const;

 private:
  IReadStateSink* sink_ = nullptr;
};

}  // namespace ns_kelu_messager
