#pragma once
// The GIF service's web-service requests: a search by text (type 2000) and a look-up by ids (type 2002).
// The web-service module fills the result list before it completes a request; the messenger's
// subclasses hand the completed request to the messenger's reply function, which deletes it.

#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "qv_webservice/base_request.h"

namespace QV_webservice {

// One GIF of a reply; renditions by name ("fixed_height_small", ...) with their URL and size text.
struct GiphyResultItem {
  struct Rendition {
    Hux::CStringW url;
    Hux::CStringA sizeText;
  };
  Hux::CStringW id;
  Hux::CStringW secondText;
  std::map<Hux::CStringA, Rendition> renditions;
};

class GiphyBaseRequest : public BaseRequest {
 public:
  GiphyBaseRequest(int32_t type, int32_t second, int32_t value) : BaseRequest(type, second), value(value) {}
  int32_t value;
};

class GetGIFFromGiphyByStrRequest : public GiphyBaseRequest {
 public:
  GetGIFFromGiphyByStrRequest() : GiphyBaseRequest(kRequestGiphyByText, 0, 1) {}
  Hux::CStringW searchText;
  Hux::CStringW serviceText;
  Hux::CStringW numberText;
  Hux::CStringW rating;
  std::vector<GiphyResultItem> results;
};

class GetGiphyInfoByGiphyIDRequest : public GiphyBaseRequest {
 public:
  GetGiphyInfoByGiphyIDRequest() : GiphyBaseRequest(kRequestGiphyById, 0, 1) {}
  Hux::CStringW text;
  std::vector<Hux::CStringW> ids;
  std::vector<GiphyResultItem> results;
};

}  // namespace QV_webservice

namespace ns_kelu_messager {

class MyGetGiphyRequest : public QV_webservice::GetGIFFromGiphyByStrRequest {
 public:
  explicit MyGetGiphyRequest(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

class MyGetGiphyInfoByGiphyIDRequest : public QV_webservice::GetGiphyInfoByGiphyIDRequest {
 public:
  explicit MyGetGiphyInfoByGiphyIDRequest(QV_webservice::HandleCallback callback) : callback_(std::move(callback)) {}
  int OnRequestDone() override { return ReplyThrough(callback_); }

 private:
  QV_webservice::HandleCallback callback_;
};

}  // namespace ns_kelu_messager
