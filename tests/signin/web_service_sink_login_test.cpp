/*
 * Checks how CQVPTWebServiceSink turns a login result into application and UI calls, and how it
 * breaks up the server's settings text. LoginResultTest feeds a code, a profile and a login type
 * and compares both logs with what that combination should cause. SettingsStringTest calls
 * ParseSettingsString directly and reads the writes recorded by the store double. The two meet on
 * a successful login, where profile text 8 is parsed and its pairs land in section KeluChat.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chat_transport/legacy_roster_item.h"
#include "chat_transport/pt_data_helper.h"
#include "platform/testing/fake_login_profile.h"
#include "signin/web_service_sink.h"
#include "tests/signin/sink_test_app.h"

namespace {

using Lines = std::vector<std::string>;

class LoginResultTest : public testing::Test, public sink_test::SinkFixture {
 protected:
  // Feeds one result and answers {application calls, UI calls}.
  std::pair<Lines, Lines> Feed(int code, bool withProfile, int loginType, const char16_t* ssoDomain = u"") {
    app->loginType = loginType;
    LoginResult result;
    result.resultCode = code;
    result.profile = withProfile ? &profile_ : nullptr;
    result.ssoDomain = ssoDomain;
    sink_.OnLoginResult(&result);
    return {TakeLog(), TakeUI()};
  }

  // Builds the line the UI recorder writes, so Ui(8, 2) is \"OnPTAppEvent 8 2\".
  static std::string Ui(int event, int param) {
    return "OnPTAppEvent " + std::to_string(event) + " " + std::to_string(param);
  }

  hux_test::FakeLoginProfile profile_;
  CQVPTWebServiceSink sink_;
};

TEST_F(LoginResultTest, DecisionTableAtItsCodeBoundaries) {
  const Lines kFail = {"EnterLoginStateAfterFailure"};
  const Lines kFailAndRefresh = {"EnterLoginStateAfterFailure", "ScheduleTokenRefresh 0"};
  struct Case {
    int code;
    bool profile;
    int type;
    Lines calls;
    Lines ui;  // before the final event 0
  };
  // The edges are fed from both sides: 100 and 4999 count as network errors, 99 and 5000 do not.
  // The login type then picks the outcome. For code 5000, type 101 gets event 35 alone, while type
  // 97 gets event 35 and a token refresh. Type 102 with 7000 gets the refresh but no event of its
  // own.
  const std::vector<Case> cases = {
      // Success, and code 0 without a profile, which is a plain failure.
      {0, true, 100, {"OnLoginProfile 0", "OnLoginSuccess ptr", "RefreshMeetingWebImages"}, {Ui(7, 0), Ui(12, 0)}},
      {0, false, 100, kFail, {Ui(35, 0)}},
      {0, false, 102, kFailAndRefresh, {}},
      // Network errors: -1 and 100 to 4999, and 100068000.
      {-1, false, 100, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 100"}, {Ui(8, 2)}},
      {100, false, 101, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 101"}, {Ui(8, 2)}},
      {4999, false, 98, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 98"}, {Ui(8, 2)}},
      {4999, false, 97, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 97"}, {Ui(8, 2)}},
      {100068000, false, 2, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 2"}, {Ui(8, 3)}},
      {-1, false, 0, {"EnterLoginStateAfterFailure", "ResetGoogleLogin"}, {}},
      {100, false, 102, kFail, {}},
      {1001, false, 102, kFail, {}},
      // Just outside the network range: the last row.
      {99, false, 100, kFail, {Ui(35, 0)}},
      {5000, false, 101, kFail, {Ui(35, 0)}},
      {-2, false, 98, kFail, {Ui(35, 0)}},
      {5000, false, 97, kFailAndRefresh, {Ui(35, 0)}},
      {99, false, 2, kFailAndRefresh, {}},
      {-2, false, 0, kFailAndRefresh, {}},
      {7000, false, 102, kFailAndRefresh, {}},
      // Codes with their own rows.
      {2006, false, 100, {}, {}},
      {2012, false, 100, {}, {}},
      {2011, false, 100, {}, {}},
      {2025, false, 100, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 100"}, {}},
      {2026, false, 2, {"EnterLoginStateAfterFailure", "SyncLoginTypeToAccountMgr 2"}, {}},
  };
  for (const Case& c : cases) {
    auto [calls, uiLines] = Feed(c.code, c.profile, c.type);
    Lines expectedUi = c.ui;
    // The closing event 0 carries the raw code in every row, even for 2006, 2011 and 2012, where
    // nothing else happens, so it is added here and left out of the table.
    expectedUi.push_back(Ui(0, c.code));
    EXPECT_EQ(calls, c.calls) << "code " << c.code << " type " << c.type;
    EXPECT_EQ(uiLines, expectedUi) << "code " << c.code << " type " << c.type;
  }
}

TEST_F(LoginResultTest, SSODomainOnlyWhenGiven) {
  // The table feeds the same code with an empty domain and expects no application call; a domain
  // adds exactly this one.
  auto [calls, uiLines] = Feed(2011, false, 101, u"corp.example");
  EXPECT_EQ(calls, (Lines{"SetSSODomain \"corp.example\""}));
  EXPECT_EQ(uiLines, (Lines{Ui(0, 2011)}));
}

TEST_F(LoginResultTest, FailureMovesTheLoginState) {
  // Both codes lie in the network range. A failure in state 7 leads to state 6, and one in state 4
  // leads to state 9.
  app->SetLoginState(7);
  Feed(1001, false, 100);
  EXPECT_EQ(app->GetLoginState(), 6);
  app->SetLoginState(4);
  Feed(-1, false, 100);
  EXPECT_EQ(app->GetLoginState(), 9);
}

TEST_F(LoginResultTest, NothingWithoutUISinkOrDataHelper) {
  app->SetUISink(nullptr);
  EXPECT_EQ(Feed(1001, false, 100), (std::pair<Lines, Lines>{}));
  app->SetUISink(&ui);
  // The UI sink is back, so the missing data helper alone must stop even a successful result.
  app->hasDataHelper = false;
  EXPECT_EQ(Feed(0, true, 100), (std::pair<Lines, Lines>{}));
  sink_.OnLoginResult(nullptr);
  // With the application gone there is no application log left to take, so the UI recorder is what
  // shows that nothing happened.
  app.reset();
  LoginResult result;
  sink_.OnLoginResult(&result);
  EXPECT_TRUE(ui.calls().empty());
}

TEST_F(LoginResultTest, SuccessStoresTheServerSettingsFirst) {
  // Blanks around keys and values are trimmed, giving a=1 and b=two. The pieces \"c=\" without a
  // value, \"=d\" without a key and \"e\" without an equals sign are skipped.
  profile_.Set(8, u"a=1; b = two ;;c=;=d;e");
  Feed(0, true, 100);
  EXPECT_EQ(doubles.propData.Get(u"KeluChat", u"a"), Hux::CStringW(u"1"));
  EXPECT_EQ(doubles.propData.Get(u"KeluChat", u"b"), Hux::CStringW(u"two"));
  EXPECT_FALSE(doubles.propData.Has(u"KeluChat", u"c"));
  EXPECT_FALSE(doubles.propData.Has(u"KeluChat", u"e"));
  EXPECT_FALSE(doubles.propData.Has(u"KeluChat", u""));
}

// On success the member ids of the result reach the data helper: each listed buddy (jid case aside) gets its
// member mark and the data helper announces it before UI events 7 and 12. A result without a profile hands nothing.
TEST_F(LoginResultTest, SuccessHandsTheMemberIdsToTheDataHelper) {
  CQVPTDataHelper* helper = app->GetPTDataHelper();
  ASSERT_NE(helper, nullptr);
  std::vector<std::unique_ptr<LegacyRosterItem>> roster;
  for (const char16_t* jid : {u"ann@x", u"bob@x", u"cy@x"}) {
    qvx_xmpp::RosterItemParam item;
    item.jid = jid;
    item.value = 3;
    roster.push_back(std::make_unique<LegacyRosterItem>(item));
  }
  // Ownership of the roster items moves to the helper, so the test reads them back through
  // GetBuddyAt from here on.
  helper->RebuildFromRoster(u"me@x", std::move(roster));
  // Gives one digit per buddy in index order, so \"101\" means that ann and cy are marked and bob
  // is not.
  auto marks = [&] {
    std::string out;
    for (int i = 0; i < helper->GetBuddyCount(); ++i) out += std::to_string(helper->GetBuddyAt(i)->GetMemberMark());
    return out;
  };
  // The first id matches ann@x despite its capitals, and the last one belongs to no buddy and must
  // change nothing.
  const std::vector<Hux::CStringW> ids = {u"ANN@x", u"cy@x", u"nobody@x"};
  LoginResult result;
  // The result holds just the address, so ids has to live until the last OnLoginResult call.
  result.imHelper = const_cast<std::vector<Hux::CStringW>*>(&ids);

  result.resultCode = 0;
  sink_.OnLoginResult(&result);
  EXPECT_EQ(marks(), "000") << "no profile, no hand-over";
  // Drops the events of the round without a profile, so that the comparison below covers the
  // second round alone.
  TakeUI();

  result.profile = &profile_;
  sink_.OnLoginResult(&result);
  EXPECT_EQ(marks(), "101");
  EXPECT_EQ(TakeUI(), (Lines{"OnPTAppItemEvent 17 0 null", Ui(7, 0), Ui(12, 0), Ui(0, 0)}));
}

TEST_F(LoginResultTest, NetworkErrorCodeRange) {
  for (int code : {-1, 100, 101, 4998, 4999}) EXPECT_TRUE(CQVPTWebServiceSink::IsNetworkErrorCode(code)) << code;
  // 100068000 is outside this range although OnLoginResult also answers it with event 8; its row
  // in the table has parameter 3 instead of 2.
  for (int code : {0, -2, 1, 99, 5000, 100068000, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(CQVPTWebServiceSink::IsNetworkErrorCode(code)) << code;
  }
}

class SettingsStringTest : public testing::Test {
 protected:
  // The values written, as "key=value" in order.
  Lines Parse(const char16_t* text) {
    // Forgets the writes of earlier texts, so Parse can be called repeatedly and answers for its
    // own text only.
    doubles_.propData.ClearCalls();
    CQVPTWebServiceSink::ParseSettingsString(text);
    Lines out;
    for (const auto& call : doubles_.propData.calls()) {
      EXPECT_EQ(call.operation, "WriteText");
      EXPECT_EQ(call.section, Hux::CStringW(u"KeluChat"));
      EXPECT_EQ(call.flag, 0);
      // The empty call name leaves a leading blank, which substr(1) removes. Key a with value 1
      // comes out as \"a\" \"1\", quotes included.
      out.push_back(sink_test::Call("", call.key, call.value).substr(1));
    }
    return out;
  }
  hux_test::ScopedHostDoubles doubles_;
};

TEST_F(SettingsStringTest, ItemsKeysAndValues) {
  struct Case {
    const char16_t* text;
    Lines written;
  };
  // Only the first equals sign separates, so k=v=w stores v=w. A repeated key is written each
  // time, in the order of the text.
  const std::vector<Case> cases = {
      {u"a=1; b = two ;;c=;=d;e", {"\"a\" \"1\"", "\"b\" \"two\""}},
      {u"k=v=w", {"\"k\" \"v=w\""}},
      {u"k=1;k=2", {"\"k\" \"1\"", "\"k\" \"2\""}},
      {u"x=1;", {"\"x\" \"1\""}},
      {u"", {}},
      {u";", {}},
      {u";;;", {}},
      {u"=", {}},
      {u"==", {}},
      {u"no equals sign", {}},
      {u" = ; =x; y= ", {}},
      {u"\t t = 1 \t", {"\"t\" \"1\""}},
      {u"a=1;;;b=2;", {"\"a\" \"1\"", "\"b\" \"2\""}},
      {u"\u00e9=\u4e2d", {"\"\u00e9\" \"\u4e2d\""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text), c.written) << Hux::Utf16ToUtf8(std::u16string_view(c.text));
  }
}

TEST_F(SettingsStringTest, NoStoreNoWrite) {
  Hux::HostInstallKeluAppPropData(nullptr);
  CQVPTWebServiceSink::ParseSettingsString(u"a=1");
  // The installed store is shared state and not part of the parse call, so it is put back before
  // the check.
  Hux::HostInstallKeluAppPropData(&doubles_.propData);
  EXPECT_TRUE(doubles_.propData.calls().empty());
}

TEST_F(SettingsStringTest, ArbitraryTextNeverBreaks) {
  // Every short text over the separators, blanks and a letter.
  const char16_t alphabet[] = {u';', u'=', u' ', u'k'};
  for (int length = 0; length <= 6; ++length) {
    int total = 1;
    // Ends at 4 to the power of length, the number of texts of that length. Lengths 0 to 6 make
    // 5461 texts together.
    for (int i = 0; i < length; ++i) total *= 4;
    for (int n = 0; n < total; ++n) {
      std::u16string text;
      // Reads n as a base-4 number, lowest digit first. For length 2, n = 6 has the digits 2 and 1
      // and gives a blank followed by an equals sign.
      for (int i = 0, v = n; i < length; ++i, v /= 4) text.push_back(alphabet[v % 4]);
      Parse(text.c_str());
      for (const auto& call : doubles_.propData.calls()) {
        for (const Hux::CStringW& part : {call.key, call.value}) {
          EXPECT_FALSE(part.IsEmpty()) << Hux::Utf16ToUtf8(text);
          EXPECT_LT(part.Find(u';'), 0) << Hux::Utf16ToUtf8(text);
          EXPECT_NE(part[0], u' ') << Hux::Utf16ToUtf8(text);
          EXPECT_NE(part[part.GetLength() - 1], u' ') << Hux::Utf16ToUtf8(text);
        }
        // Only the key must be free of equals signs, since a value may contain them.
        EXPECT_LT(call.key.Find(u'='), 0) << Hux::Utf16ToUtf8(text);
      }
    }
  }
}

}  // namespace
