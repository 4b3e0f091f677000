#pragma once
// A user's web profile asked for by JID, and the two records its reply gives: one for the user interface and
// one applied to the stored buddy.

#include <array>
#include <cstdint>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"
#include "signin/request_records.h"

namespace ns_kelu_messager {

// Places of the profile texts in both records.
enum UserProfileText {
  kUserProfileEmail = 0,
  kUserProfileFirstName = 1,
  kUserProfileLastName = 2,
  kUserProfileAvatarUrl = 3,
  kUserProfileDisplayName = 4,  // the interface's record only
  kUserProfilePhone = 4,        // the stored record only
  kUserProfileScreenName = 5,   // the stored record only
};

// What the interface hears; texts the reply did not carry are empty, the value 0.
struct UserProfileUIRecord {
  int32_t result = -1;
  Hux::CStringW requestId;
  Hux::CStringW jid;
  std::array<Hux::CStringW, 6> texts;
  int64_t value = 0;
};

// What is applied to the buddy: only the fields the reply carried.
struct StoredProfileRecord {
  Hux::CStringW jid;
  std::array<OptionalText, 6> texts;
  OptionalInt64 value;
};

class MyFetchUserProfileRequest : public QV_webservice::FetchUserProfileRequest {
 public:
  explicit MyFetchUserProfileRequest(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override {
    if (FetchUserProfileRequest::OnRequestDone()) return 1;
    return callback_.Invoke(this);
  }

 private:
  QV_webservice::HandleCallback callback_;
};

}  // namespace ns_kelu_messager
