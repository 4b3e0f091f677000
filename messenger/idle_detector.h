#pragma once
// Decides when the user went away from the keyboard and when they came back, from the input-idle time.
// The evaluation time and the away flag live for the whole life of the messenger (across sign-outs).

#include <cstdint>
#include <functional>

#include "hux/time.h"
#include "hux/user_idle.h"

namespace ns_kelu_messager {

class IdleDetector {
 public:
  // Input-idle time in milliseconds; negative when unknown. By default the source the host installed for
  // the machine (unknown without one): an unknown time neither sends the user away nor brings them back.
  using IdleSource = std::function<int64_t()>;

  void SetIdleSource(IdleSource source) { source_ = std::move(source); }
  // Evaluates at most every 2000 ms (a time in the future counts as due).
  int CheckThrottled(int idleMinutes, int* back, int enabled);
  // Evaluates on every call.
  int Check(int idleMinutes, int* back, int enabled);
  bool IsAway() const { return away_ != 0; }

 private:
  int Evaluate(int idleMinutes, int* back, int enabled);

  IdleSource source_ = Hux::GetUserIdleMilliseconds;
  Hux::Time lastEvaluation_;
  int away_ = 0;
};

}  // namespace ns_kelu_messager
