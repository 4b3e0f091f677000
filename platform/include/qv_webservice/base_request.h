#pragma once
// The head of every request record handed to the web-service module, and the holder through which
// a request's reply reaches its owner.

#include <cstdint>
#include <functional>

#include "hux/cstring.h"
#include "hux/export.h"

namespace QV_webservice {

// Request type codes.
constexpr int32_t kRequestProfileAmendment = 1;
constexpr int32_t kRequestFetchUserProfile = 2;
constexpr int32_t kRequestSIPPhoneStatus = 6;
constexpr int32_t kRequestDeviceInfo = 7;
constexpr int32_t kRequestCrawlLink = 9;
constexpr int32_t kRequestDownloadByUrl = 10;
constexpr int32_t kRequestMessengerFirst = 1001;
constexpr int32_t kRequestMessengerLast = 1040;
constexpr int32_t kRequestGiphyByText = 2000;
constexpr int32_t kRequestGiphyById = 2002;
constexpr int32_t kRequestPartnerAccount = 5000;

// Bit 0 of the flag word: the answer is to be dropped.
constexpr uint64_t kRequestFlagDropAnswer = 1;

class BaseRequest;

// The owner's bound reply function. Invoking it hands the request over: the reply function deletes it.
class HUX_API HandleCallback {
 public:
  HandleCallback() = default;

  template <typename Owner, typename Request>
  static HandleCallback Bind(Owner* owner, int (Owner::*reply)(Request*)) {
    HandleCallback cb;
    if (owner && reply) {
      cb.fn_ = [owner, reply](BaseRequest* request) { return (owner->*reply)(static_cast<Request*>(request)); };
    }
    return cb;
  }
  static HandleCallback FromFunction(std::function<int(BaseRequest*)> fn) {
    HandleCallback cb;
    cb.fn_ = std::move(fn);
    return cb;
  }

  bool IsBound() const { return static_cast<bool>(fn_); }
  // 0 when nothing is bound.
  int Invoke(BaseRequest* request) const { return fn_ ? fn_(request) : 0; }
  void Reset() { fn_ = nullptr; }

 private:
  std::function<int(BaseRequest*)> fn_;
};

class HUX_API BaseRequest {
 public:
  BaseRequest(int32_t type, int32_t second) : typeCode(type), secondValue(second) {}
  virtual ~BaseRequest() = default;  // 0
  // Called by the web-service module on the main thread when the request completes.
  virtual int OnRequestDone() = 0;  // 1

  bool IsFlagSet(uint64_t bit = kRequestFlagDropAnswer) const { return (flagWord & bit) != 0; }
  void SetFlag(uint64_t bit) { flagWord |= bit; }

  // The reply every owned request gives: 1 without calling the owner when its answer is dropped,
  // else whatever the owner's reply function answers (that function deletes the request).
  int ReplyThrough(const HandleCallback& callback) {
    if (IsFlagSet()) return 1;
    return callback.Invoke(this);
  }

  Hux::CStringW requestId;  // set by the web-service module when it accepts the request
  int32_t resultCode = -1;  // set on completion; 0 success
  int32_t typeCode;
  int32_t reserved = 0;
  int32_t secondValue;  // 1 for the account requests (types 1, 2, 6, 7), else 0
  uint64_t flagWord = 0;

 protected:
  BaseRequest(const BaseRequest&) = default;
  BaseRequest& operator=(const BaseRequest&) = default;
};

}  // namespace QV_webservice
