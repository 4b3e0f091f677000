/*
 * Follows a finished request back to the object that issued it. OnRequestDone hands the request to
 * its bound callback, the owner takes it over and deletes it, and the owner's return value travels
 * back as the result. A request flagged to drop its answer, or one with no callback bound, does
 * not get that far. The last test covers the optional field type on its own.
 */
#include "qv_webservice/base_request.h"

#include <gtest/gtest.h>

#include "qv_webservice/login_profile.h"
#include "qv_webservice/optional_field.h"
#include "qv_webservice/web_service_api.h"

namespace {

using QV_webservice::BaseRequest;
using QV_webservice::HandleCallback;

class OwnedRequest : public BaseRequest {
 public:
  OwnedRequest() : BaseRequest(QV_webservice::kRequestDeviceInfo, 1) {}
  int OnRequestDone() override { return ReplyThrough(callback); }
  HandleCallback callback;
};

class Owner {
 public:
  int OnReply(OwnedRequest* request) {
    ++replies;
    // Read before the delete below, since the result lives in the request.
    lastResult = request->resultCode;
    delete request;
    return 7;
  }
  int replies = 0;
  int lastResult = 0;
};

TEST(BaseRequestTest, FreshRequestHasNoResultAndNoFlags) {
  OwnedRequest r;
  EXPECT_EQ(r.resultCode, -1);
  EXPECT_EQ(r.flagWord, 0u);
  EXPECT_EQ(r.reserved, 0);
  EXPECT_EQ(r.typeCode, 7);
  EXPECT_EQ(r.secondValue, 1);
  EXPECT_TRUE(r.requestId.IsEmpty());
}

TEST(BaseRequestTest, ReplyReachesOwnerUnlessAnswerIsDropped) {
  Owner owner;
  auto* r = new OwnedRequest;
  r->callback = HandleCallback::Bind(&owner, &Owner::OnReply);
  r->resultCode = 0;
  EXPECT_EQ(r->OnRequestDone(), 7);  // the owner deleted it
  EXPECT_EQ(owner.replies, 1);

  // On the stack, because OnReply would delete it: the drop flag has to stop the call, and the
  // answer is then 1 instead of the owner's 7.
  OwnedRequest dropped;
  dropped.callback = HandleCallback::Bind(&owner, &Owner::OnReply);
  dropped.SetFlag(QV_webservice::kRequestFlagDropAnswer);
  EXPECT_EQ(dropped.OnRequestDone(), 1);
  EXPECT_EQ(owner.replies, 1);
}

TEST(BaseRequestTest, UnboundCallbackAnswersZero) {
  OwnedRequest r;
  EXPECT_FALSE(r.callback.IsBound());
  EXPECT_EQ(r.OnRequestDone(), 0);
}

TEST(OptionalFieldTest, ClearKeepsValueButReportsAbsent) {
  QV_webservice::OptionalField<Hux::CStringW> f;
  EXPECT_FALSE(f.HasValue());
  EXPECT_TRUE(f.Value().IsEmpty());
  f.Set(Hux::CStringW(u"a"));
  f.Clear();
  EXPECT_FALSE(f.HasValue());
  // Clear drops only the presence mark, so Value still gives the old text while ValueOr takes the
  // fallback.
  EXPECT_EQ(f.Value(), u"a");
  EXPECT_EQ(f.ValueOr(Hux::CStringW(u"z")), u"z");
  f.Set(Hux::CStringW(u"b"));
  EXPECT_TRUE(f.HasValue());
  EXPECT_EQ(f.Value(), u"b");
  QV_webservice::OptionalField<Hux::CStringW> copy = f;
  EXPECT_TRUE(copy.HasValue());
  EXPECT_EQ(copy.Value(), u"b");
}

}  // namespace
