#pragma once
// The messenger as the read-state cache's way to the stored sessions. Its two operations (a session's read
// state, resolving a bare id) arrive with the read positions; the cache is wired to it already.

namespace ns_kelu_messager {

class IReadStateSink {
 protected:
  ~IReadStateSink() = default;
};

}  // namespace ns_kelu_messager
