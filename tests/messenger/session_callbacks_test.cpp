// Chat-session callbacks on a real database file: saving and clearing sessions, the history deletion
// records handed to a recording history-sync helper, preparing message files, deleting every message,
// and starting a meeting from a chat through a recording host.

#include <cstdio>
#include <fstream>

#include "giphy_fixture.h"
#include "messenger/history_sync_record.h"
#include "messenger_files/file_download_info.h"
#include "messenger_files/kelu_file_kinds.h"

namespace messenger_test {
namespace {

// Keeps a copy of each record, so a test can check it after the messenger is done with it. The
// answer can be changed to see whether the messenger passes it on.
class RecordingHistorySync : public IHistorySyncRequester {
 public:
  int RequestHistoryUntracked(const HistorySyncRecord& r, Hux::CStringW* requestId) override {
    records.push_back(r);
    if (requestId) *requestId = u"hs-1";
    return answer;
  }
  std::vector<HistorySyncRecord> records;
  int answer = 1;
};

class SessionCallbacksTest : public GiphyTest {
 protected:
  void SetUp() override {
    SignInWith();
    messenger_->SetHistorySyncHelper(&sync_);
    Data().AddOrUpdateBuddy(kPeer, u"pia@mail.example", {}, u"Pia", {}, 0, 0, {}, {}, 0, 1);
  }
  // Puts a message from the peer straight into the store, without the receiving path. The server
  // time is free text, so a test can give an empty or malformed one.
  CKeluMessage* Stored(const Hux::CStringW& id, const Hux::CStringW& serverTime) {
    CKeluMessage* m = messenger_->FindOrCreateMessage(kPeer, 1);
    m->SetSessionId(kPeer);
    m->SetSenderJid(kPeer);
    m->SetMessageId(id);
    m->SetBodyText(u"x");
    m->SetContentType(0);
    m->SetTime(Hux::Time::Now());
    m->SetServerTimeText(serverTime);
    EXPECT_EQ(Data().AddNewMessage(m, nullptr, 1), 1);
    return m;
  }
  CKeluChatSession* Peer() { return Data().GetOrCreateSession(kPeer, nullptr); }
  // Takes off the distance between the clock's own epoch and the Unix one, then turns microseconds
  // into milliseconds: 1700000000123000 becomes 1700000000123, the unit of the server times.
  int64_t NowMs() { return (Hux::Time::Now().ToInternalValue() - Hux::Time::kTimeTToMicrosecondsOffset) / 1000; }

  RecordingHistorySync sync_;
};

// A cleared history is recorded as a range from 0 to an end time, with no message id. The end is
// the last message's server time, or now plus 1000 ms when the chat is empty.
TEST_F(SessionCallbacksTest, ClearingRecordsTheHistoryUpToTheLastMessageOrNowThenClears) {
  // No messages: cleared up to now plus one second.
  EXPECT_EQ(messenger_->RecordClearedHistory(Peer()), 1);
  ASSERT_EQ(sync_.records.size(), 1u);
  EXPECT_EQ(U8(sync_.records[0].sessionId), U8(kPeer));
  EXPECT_EQ(sync_.records[0].serverTime1, 0);
  EXPECT_EQ(sync_.records[0].serverTime2, NowMs() + 1000);
  EXPECT_EQ(sync_.records[0].count, 0);
  EXPECT_TRUE(sync_.records[0].messageId.IsEmpty());

  Stored(u"m-1", u"1700000000123");
  ASSERT_NE(Peer()->GetLastMessage(), nullptr);
  EXPECT_EQ(messenger_->ClearSessionMessages(Peer()), 1);
  ASSERT_EQ(sync_.records.size(), 2u);
  // The end is exactly the last message's time, with no second added. It has to be read before the
  // messages are removed, since afterwards there is no last message to take it from.
  EXPECT_EQ(sync_.records[1].serverTime2, 1700000000123);
  EXPECT_EQ(Data().FindMessage(kPeer, u"m-1"), nullptr);

  EXPECT_EQ(messenger_->ClearSessionMessages(nullptr), 0);
  messenger_->SetHistorySyncHelper(nullptr);
  // Without a helper nothing can be recorded and the answer is 0; the count of records stays at
  // two.
  EXPECT_EQ(messenger_->RecordClearedHistory(Peer()), 0);
  EXPECT_EQ(sync_.records.size(), 2u);
}

// A single message is recorded as a range whose two ends are the same time, together with its id.
// Text that is not wholly a number counts as 0: "12ab" gives 0, not 12.
TEST_F(SessionCallbacksTest, DeletedMessageRecordsItsServerTimeInBothPlaces) {
  const struct {
    const char16_t* serverTime;
    int64_t expected;
  } cases[] = {{u"1700000000555", 1700000000555}, {u"", 0}, {u"12ab", 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.serverTime));
    CKeluMessage* m = Stored(Hux::FromUtf8(("d-" + std::to_string(++n)).c_str()), c.serverTime);
    ASSERT_EQ(messenger_->RecordDeletedMessage(Peer(), m), 1);
    const HistorySyncRecord& r = sync_.records.back();
    EXPECT_EQ(r.serverTime1, c.expected);
    EXPECT_EQ(r.serverTime2, c.expected);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(U8(r.messageId), U8(m->GetMessageId()));
  }
  // From here the helper refuses, and that 0 must come back to the caller. The last two calls give
  // 0 because the message or the session is null.
  sync_.answer = 0;
  EXPECT_EQ(messenger_->RecordDeletedMessage(Peer(), Stored(u"d-9", u"1")), 0);  // the helper's answer
  EXPECT_EQ(messenger_->RecordDeletedMessage(Peer(), nullptr), 0);
  EXPECT_EQ(messenger_->RecordDeletedMessage(nullptr, Stored(u"d-10", u"1")), 0);
}

// The unasked save has to come first: once the request time is set, it could no longer show that a
// save left it alone.
TEST_F(SessionCallbacksTest, SaveSessionRequestsTheListRefreshOnlyWhenAsked) {
  EXPECT_EQ(messenger_->SaveSession(nullptr, 1, 0), 0);
  EXPECT_EQ(messenger_->SaveSession(Peer(), 0, 0), 1);
  EXPECT_TRUE(messenger_->RefreshRequestTime().is_null());
  EXPECT_EQ(messenger_->SaveSession(Peer(), 1, 0), 1);
  EXPECT_FALSE(messenger_->RefreshRequestTime().is_null());
}

TEST_F(SessionCallbacksTest, PreparingFilesByIdSkipsMessagesTheSessionDoesNotHold) {
  CKeluMessage* m = NewMessage(kPeer, kPeer, u"p-1");
  auto* picture = new CKeluPictureFile(kPeer, kFileTypeJpeg);
  // The web file id is the link: the download info below has the same "w1", and through it the
  // picture gets its paths.
  picture->SetWebFileId(u"w1");
  m->SetAttachment(picture);
  ASSERT_EQ(Data().AddNewMessage(m, nullptr, 1), 1);
  ASSERT_EQ(Data().AddFileInfo(picture), 1);  // the store holds the attachment
  // Another message of the web file brought its preview already: this picture takes it.
  const std::string preview = ::testing::TempDir() + "prepare-w1.jpg";
  // The stream is a temporary that closes at the end of this statement, so the preview is on disk
  // before the files are prepared.
  std::ofstream(preview, std::ios::binary) << "jpeg";
  auto* info = new CKeluFileDownloadInfo();
  info->SetWebFileId(u"w1");
  info->SetLocalPath(u"/data/w1.jpg");
  info->SetPreviewPath(Hux::FromUtf8(preview));
  info->SetPreviewDownloaded(1);
  ASSERT_EQ(Data().SaveDownloadInfo(info), 1);

  // The unknown id comes first and must not stop the known one after it; the call still answers 1.
  // An empty list or a null session answers 0.
  EXPECT_EQ(messenger_->PrepareMessageFilesById(Peer(), {u"no-such-id", m->GetLocalId()}), 1);
  EXPECT_EQ(U8(picture->GetLocalPath()), "/data/w1.jpg");
  EXPECT_EQ(U8(picture->GetPreviewPath()), preview);
  std::remove(preview.c_str());
  EXPECT_EQ(messenger_->PrepareMessageFilesById(nullptr, {m->GetLocalId()}), 0);
  EXPECT_EQ(messenger_->PrepareMessageFilesById(Peer(), {}), 0);
}

TEST_F(SessionCallbacksTest, DeleteAllMessagesEmptiesEverySession) {
  Stored(u"a-1", u"1");
  ASSERT_NE(Data().FindMessage(kPeer, u"a-1"), nullptr);
  EXPECT_EQ(messenger_->DeleteAllMessages(), 1);
  EXPECT_EQ(Data().FindMessage(kPeer, u"a-1"), nullptr);
  EXPECT_EQ(Peer()->GetLastMessage(), nullptr);
  EXPECT_EQ(messenger_->ReservedTen(1, 2, 3, 4), 10);
}

// With neither group nor buddy the answer is 6, with one the store does not know it is 1, and in
// both cases the host is not asked. Otherwise the host's own answer is returned. When both are
// given the group wins, as the row with kRoom and kPeer shows.
TEST_F(SessionCallbacksTest, MeetingFromChatAsksTheHostForTheGroupOrTheBuddy) {
  client_->SetClientText(u"kelu.example");
  Data().AddOrUpdateBuddy(u"ann@kelu.example", u"ann", {}, u"Ann", {}, 0, 0, {}, {}, 0, 1);
  Data().AddOrUpdateGroup(kRoom, kMe, u"Team", u"1", 0, 0);
  // Differs from 6 and 1, so a 14 can come from nowhere but the host.
  gifHost_.meetingResult = 14;
  const struct {
    const char16_t* group;
    const char16_t* buddy;
    int result;
    // The text starts with 1 for a group or 0 for a buddy, then the JID and the name, and ends
    // with the three numbers passed in. Empty parts leave their blanks, so the double spaces count
    // in the comparison.
    const char* asked;  // empty: the host is not asked
  } cases[] = {
      {u"", u"", 6, ""},
      {u"unknown@conference.kelu.example", u"", 1, ""},
      {u"", u"nobody@kelu.example", 1, ""},
      {kRoom, kPeer, 14, "1 team@conference.kelu.example Team   7 8 9"},
      {u"", u"ann@kelu.example", 14, "0 ann@kelu.example Ann ann  7 8 9"},  // its JID is its e-mail at the domain
      {u"", kPeer, 14, "0 peer@kelu.example Pia   7 8 9"},                  // another JID: no e-mail
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.group) + "|" + U8(c.buddy));
    gifHost_.meetings.clear();
    EXPECT_EQ(messenger_->StartMeetingFromChat(c.group, c.buddy, 7, 8, 9), c.result);
    EXPECT_EQ(gifHost_.meetings,
              std::string(c.asked).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
  }
}

// Built on the base fixture, so the sign-in of the tests above does not run and there is no host
// to ask.
TEST_F(GiphyTest, MeetingFromChatWithoutHostServicesAnswersOne) {
  EXPECT_EQ(messenger_->StartMeetingFromChat(u"", kPeer, 0, 0, 0), 1);
}

}  // namespace
}  // namespace messenger_test
