#pragma once
// The account requests handed to the web-service module: their payloads after the request head.
// The reply operation stays abstract; the application's subclasses bind it to their owner.

#include <cstdint>
#include <vector>

#include "qv_webservice/base_request.h"
#include "qv_webservice/web_service_records.h"
#include "signin/profile_records.h"

// The device information of a type-7 request.
struct DeviceInfoItem {
  OptionalText text1, text2, text3, text4, text5, text6;
  OptionalInt32 value7;

  void Assign(const DeviceInfoItem& other) { *this = other; }
};

namespace QV_webservice {

// Second construction value of the account requests.
constexpr int32_t kAccountRequestSecondValue = 1;

class ProfileAmendentRequest : public BaseRequest {
 public:
  ProfileAmendentRequest() : BaseRequest(kRequestProfileAmendment, kAccountRequestSecondValue) {}

  std::vector<AmendmentItem> items;  // the request
  ProfileAmendment amendment;        // the answer, filled by the web-service module
};

class UpdateSIPPhoneStatusRequest : public BaseRequest {
 public:
  UpdateSIPPhoneStatusRequest() : BaseRequest(kRequestSIPPhoneStatus, kAccountRequestSecondValue) {}

  SIPPhoneStatusRecord status;
};

class UpdateDeviceInfoRequest : public BaseRequest {
 public:
  UpdateDeviceInfoRequest() : BaseRequest(kRequestDeviceInfo, kAccountRequestSecondValue) {}

  int32_t value = 0;
  DeviceInfoItem device;
};

}  // namespace QV_webservice

namespace QV_webservice {

// A user's profile asked of the web service by JID; the module fills the profile before completion.
class FetchUserProfileRequest : public BaseRequest {
 public:
  FetchUserProfileRequest() : BaseRequest(kRequestFetchUserProfile, kAccountRequestSecondValue) {}
  // 1 when the answer is dropped, else 0: the owner's subclass then takes the reply.
  int OnRequestDone() override { return IsFlagSet() ? 1 : 0; }

  Hux::CStringW jid;
  UserProfileRecord profile;
};

}  // namespace QV_webservice
