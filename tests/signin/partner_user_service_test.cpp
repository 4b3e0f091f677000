// The SSO domain list of the partner edition, its stored form and the SSO login page built from the
// stored domain.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/string_convert.h"
#include "platform/testing/fake_web_service.h"
#include "platform/testing/scoped_host_doubles.h"
#include "signin/partner_sso_login_url.h"
#include "signin/user_service.h"

namespace {

// The tests seed the store and filter its call log by this name, so it must equal the section the
// service uses.
constexpr char16_t kListSection[] = u"ksection.pt.user.ssolist";
// Stands in the store for an empty description. Writing an empty value is how a removed domain is
// recorded ("a.com="), so a domain that merely lacks a description needs a non-empty value. On
// loading it turns back into "".
constexpr char16_t kPlaceholder[] =
    u">>STR_EMPTY_DESCRIPTION_PLACEHOLDER>>SSODOSTR_KSECTION_SSO_DOMAIN_LISTMAIN_NAME_.xxx====";

// Flattens each notification into one string, the code followed by the entries, such as "0 a.com=A
// b.com=". A notification without entries is just the code, such as "5".
class RecordingListener : public ISSODomainListListener {
 public:
  void OnSSODomainList(int code, const std::vector<SSODomainEntry>& entries) override {
    std::string line = std::to_string(code);
    for (const SSODomainEntry& e : entries)
      line += " " + Hux::ToUtf8String(e.domain) + "=" + Hux::ToUtf8String(e.description);
    calls.push_back(line);
  }
  std::vector<std::string> calls;
};

// Puts the domain first and the description second in each item's first part, the order the
// service reads them in; the second part stays empty.
QV_webservice::WebList List(std::vector<std::pair<const char16_t*, const char16_t*>> entries) {
  QV_webservice::WebList list;
  for (const auto& [domain, description] : entries) list.push_back({{domain, description}, {}});
  return list;
}

// The writes to the list's section, as "key=value".
std::vector<std::string> Writes(hux_test::MemoryAppPropData& store) {
  std::vector<std::string> writes;
  for (const auto& call : store.calls())
    if (call.section == kListSection && call.operation == "WriteText")
      writes.push_back(Hux::ToUtf8String(call.key) + "=" + Hux::ToUtf8String(call.value));
  // Reading empties the whole log, other sections included, so each call returns only the writes
  // made since the previous one.
  store.ClearCalls();
  return writes;
}

class SSODomainListTest : public testing::Test {
 protected:
  // The member hides the free function of the same name, hence the leading "::".
  std::vector<std::string> Writes() { return ::Writes(doubles_.propData); }
  // Sends a request and answers it.
  int Answer(CKeluUserService& service, int code, const QV_webservice::WebList& list) {
    // The request has to come first: a result is accepted only under the id of the request that is
    // waiting.
    EXPECT_EQ(service.RequestSSODomainList(), 1);
    return service.OnSSODomainListResult(Hux::FromUtf8(ws_.last_request_id().c_str()), code, &list);
  }

  // Members are destroyed in reverse order, so the host doubles outlive the web service and the
  // listener. A service declared in a test body is gone before any of them.
  hux_test::ScopedHostDoubles doubles_;
  hux_test::FakeWebService ws_;
  RecordingListener listener_;
};

TEST(SSODomainListDiffTest, OnlyChangedEntriesAreWritten) {
  struct Row {
    const char* name;
    QV_webservice::WebList received;
    // Expected writes in exact order: additions, then removals, then changes. In the last row
    // d.com is new, a.com is missing and b.com goes from "" to "B", which gives "d.com=D",
    // "a.com=", "b.com=B".
    std::vector<std::string> writes;
  };
  // Held before each row: a.com "A", b.com "" (stored as the placeholder).
  const std::vector<Row> rows = {
      {"same list", List({{u"a.com", u"A"}, {u"b.com", u""}}), {}},
      {"one added",
       List({{u"a.com", u"A"}, {u"b.com", u""}, {u"c.com", u""}}),
       {"c.com=" + Hux::ToUtf8String(kPlaceholder)}},
      {"one removed", List({{u"b.com", u""}}), {"a.com="}},
      {"one changed", List({{u"a.com", u"A2"}, {u"b.com", u""}}), {"a.com=A2"}},
      {"added, removed and changed, in that order",
       List({{u"b.com", u"B"}, {u"d.com", u"D"}}),
       {"d.com=D", "a.com=", "b.com=B"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hux_test::ScopedHostDoubles doubles;
    hux_test::FakeWebService ws;
    RecordingListener listener;
    doubles.propData.Set(kListSection, u"a.com", u"A");
    doubles.propData.Set(kListSection, u"b.com", kPlaceholder);
    CKeluUserService service;
    service.Init(&listener, &ws);
    std::vector<SSODomainEntry> held;
    // Loads the stored entries, so that the reply below has something to be compared with.
    ASSERT_EQ(service.GetSSODomainList(held), CKeluUserService::kLoaded);
    ASSERT_EQ(held, (std::vector<SSODomainEntry>{{u"a.com", u"A"}, {u"b.com", u""}}));
    // Drops what has been logged so far; the comparison below must see only the writes caused by
    // the reply.
    Writes(doubles.propData);
    ASSERT_EQ(service.RequestSSODomainList(), 1);
    EXPECT_EQ(service.OnSSODomainListResult(Hux::FromUtf8(ws.last_request_id().c_str()), 0, &row.received), 1);
    EXPECT_EQ(Writes(doubles.propData), row.writes);
    ASSERT_EQ(listener.calls.size(), 1u);
    // The trailing space shows that at least one entry follows code 0, even for the row that
    // writes nothing.
    EXPECT_EQ(listener.calls[0].substr(0, 2), "0 ") << "the listener hears the list in every case";
  }
}

TEST_F(SSODomainListTest, RequestsResultsAndFailures) {
  CKeluUserService service;
  EXPECT_EQ(service.RequestSSODomainList(), 0) << "no web service";
  service.Init(&listener_, &ws_);
  EXPECT_EQ(service.GetState(), CKeluUserService::kNoList);

  // A failure with nothing held leaves no list; a reply under another id is ignored.
  ASSERT_EQ(service.RequestSSODomainList(), 1);
  EXPECT_EQ(service.GetState(), CKeluUserService::kPending);
  // The request stays pending after this, which is why the reply with the right id is still
  // accepted below.
  EXPECT_EQ(service.OnSSODomainListResult(u"other", 0, nullptr), 0);
  const auto list = List({{u"x.com", u"X"}});
  // The 1 says that the reply belonged to the pending request, not that it succeeded. With code 5
  // the list passed along is ignored, and the listener hears "5" without entries.
  EXPECT_EQ(service.OnSSODomainListResult(Hux::FromUtf8(ws_.last_request_id().c_str()), 5, &list), 1);
  EXPECT_EQ(service.GetState(), CKeluUserService::kNoList);
  EXPECT_EQ(listener_.calls, (std::vector<std::string>{"5"}));

  // Success: stored once; afterwards the list is not asked again.
  EXPECT_EQ(Answer(service, 0, list), 1);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"x.com=X"}));
  const int sent = ws_.CountCalls(hux_test::kWsPartner, 3);
  // Returns 1 although nothing is sent, so the return value alone does not promise a new reply;
  // the unchanged call count shows it.
  EXPECT_EQ(service.RequestSSODomainList(), 1);
  EXPECT_EQ(ws_.CountCalls(hux_test::kWsPartner, 3), sent);

  // A refused request changes nothing.
  CKeluUserService refused;
  refused.Init(nullptr, &ws_);
  ws_.SetAnswer(hux_test::kWsPartner, 3, 0);
  const int before = refused.GetState();
  EXPECT_EQ(refused.RequestSSODomainList(), 0);
  // The state must not be left at kPending, since no reply will come for a refused request.
  EXPECT_EQ(refused.GetState(), before);
}

TEST(PartnerSSOLoginURLTest, BuiltFromTheStoredDomain) {
  struct Case {
    const char16_t* stored;  // null: nothing stored
    const char16_t* language;
    int result;
    const char* url;
  };
  // A trailing slash on the stored domain is not doubled, and an empty language adds no _lang_
  // parameter. The language is form-encoded, so "zh CN&x" becomes "zh+CN%26x" and its "&" cannot
  // start another parameter. A stored address that already holds the login path is used as it is,
  // without the language.
  const std::vector<Case> cases = {
      {nullptr, u"en", 0, "unchanged"},
      {u"https://sso.example.com", u"", 1, "https://sso.example.com/saml/login?from=client"},
      {u"https://sso.example.com/", u"", 1, "https://sso.example.com/saml/login?from=client"},
      {u"https://sso.example.com", u"zh CN&x", 1, "https://sso.example.com/saml/login?from=client&_lang_=zh+CN%26x"},
      {u"https://sso.example.com/saml/login?from=client&t=1", u"en", 1,
       "https://sso.example.com/saml/login?from=client&t=1"},
  };
  for (const Case& c : cases) {
    hux_test::ScopedHostDoubles doubles;
    if (c.stored) doubles.propData.Set(u"KeluChat", u"com.kelu.us.client.sso.domain", c.stored);
    // The starting text shows that the output is left alone when no domain is stored.
    Hux::CStringA url("unchanged");
    int result = 0;
    BuildPartnerSSOLoginURL(url, c.language, result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(url.str(), c.url);
  }
}

}  // namespace
