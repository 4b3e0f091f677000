#pragma once
// The SSO domains the user can pick from on the sign-in page, kept in the property store and renewed
// from the web service; and the edition's feature controller.

#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/web_service_records.h"

namespace QV_webservice {
class IQVWebServiceAPI;
}

struct SSODomainEntry {
  Hux::CStringW domain;
  Hux::CStringW description;
  bool operator==(const SSODomainEntry&) const = default;
};

// The UI's listener of the list.
class ISSODomainListListener {
 public:
  virtual void OnSSODomainList(int resultCode, const std::vector<SSODomainEntry>& entries) = 0;  // 0

 protected:
  ~ISSODomainListListener() = default;
};

class IKeluUserService {
 public:
  virtual int GetSSODomainList(std::vector<SSODomainEntry>& out) = 0;  // 0
  virtual int RequestSSODomainList() = 0;                              // 1

 protected:
  ~IKeluUserService() = default;
};

class CKeluUserService : public IKeluUserService {
 public:
  static constexpr int kNoList = 0;
  static constexpr int kLoaded = 1;
  static constexpr int kPending = 2;

  void Init(ISSODomainListListener* listener, QV_webservice::IQVWebServiceAPI* ws);
  int GetSSODomainList(std::vector<SSODomainEntry>& out) override;
  int RequestSSODomainList() override;
  // A list entry's texts are the domain, then its description.
  int OnSSODomainListResult(const Hux::CStringW& requestId, int resultCode, const QV_webservice::WebList* list);
  int GetState() const { return state_; }

 private:
  ISSODomainListListener* listener_ = nullptr;
  QV_webservice::IQVWebServiceAPI* ws_ = nullptr;
  int state_ = kNoList;
  std::vector<SSODomainEntry> entries_;
  Hux::CStringW pendingRequestId_;
};

class IFeatureController {
 public:
  virtual int IsFeatureEnabled() = 0;  // 0
  virtual ~IFeatureController() = default;
};

class CFeatureController : public IFeatureController {
 public:
  void SetApp(void* app) { app_ = app; }
  int IsFeatureEnabled() override { return 0; }

 private:
  void* app_ = nullptr;
};
