// Calendar export, meeting history records and the transcripts written when a meeting ends.

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "hux/file.h"
#include "meeting_mgr_fixture.h"
#include "scheduling/ics_text.h"
#include "scheduling/transcript_text.h"

namespace {

using Item = hux_test::FakeMeetingItem;

// Binary mode keeps \r\n as written, so the comparisons below see the exact line ends. A file that
// cannot be opened yields an empty string rather than an error, so a missing file shows up as a
// failed text comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without KCHAT_SOURCE_DIR the path is taken relative to the current directory, so the test must
// then run from the source root.
std::string SourceFile(const std::string& relative) {
  const char* dir = std::getenv("KCHAT_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

// Keeps a copy of each stored record. The manager still owns the pointer from CreateRecord until
// it passes it to ReleaseRecord, and changes made after StoreRecord reach the map only when it is
// stored again.
class MemoryHistoryStore : public kelu_data::IKLMeetingHistoryData {
 public:
  MeetingHistoryRecord* CreateRecord() override { return new MeetingHistoryRecord; }
  int64_t StoreRecord(MeetingHistoryRecord* r) override {
    // Id 0 marks a new record. Counting starts at 1, so 0 is never handed out, and storing a
    // record that already has an id overwrites its entry instead of adding a second.
    if (r->id == 0) r->id = ++nextId;
    stored[r->id] = *r;
    return r->id;
  }
  void ReleaseRecord(MeetingHistoryRecord* r) override { delete r; }
  int Load() override { return static_cast<int>(stored.size()); }
  int GetCount() override { return static_cast<int>(stored.size()); }
  MeetingHistoryRecord* GetAt(int) override { return nullptr; }
  // The count check comes first because operator[] would insert an empty record for an unknown id.
  // The returned pointer leads into the map and stays valid when further records are added.
  MeetingHistoryRecord* FindById(int64_t id) override { return stored.count(id) ? &stored[id] : nullptr; }
  void ApplyDelete(intptr_t, intptr_t) override {}
  void ApplyUpdate(intptr_t) override {}
  void ApplyUpdateAndRefresh(intptr_t) override {}
  std::map<int64_t, MeetingHistoryRecord> stored;
  int64_t nextId = 0;
};

// Reports both sources as present and hands out whatever the test put in the vectors, whichever
// meeting is asked for.
class MemoryMeetingData : public kelu_data::IKeluMeetingData {
 public:
  int HasChatSource() override { return 1; }
  int HasCaptionSource() override { return 1; }
  bool GetChatRecords(Hux::CStringW&, std::vector<ChatRecord>& out) override {
    out = chat;
    return true;
  }
  bool GetCaptionRecords(Hux::CStringW&, std::vector<CaptionRecord>& out) override {
    out = captions;
    return true;
  }
  // Both close methods raise the same counter, so closing each source once gives 2.
  void CloseChatSource() override { ++closes; }
  void CloseCaptionSource() override { ++closes; }
  std::vector<ChatRecord> chat;
  std::vector<CaptionRecord> captions;
  int closes = 0;
};

// Leaves switchValue at the record's own default; ChatSwitch does the reverse and sets nothing
// else.
ChatRecord Chat(int64_t t, int sender, const char16_t* from, int receiver, const char16_t* to, int kind,
                const char16_t* text) {
  ChatRecord r;
  r.time = t;
  r.senderId = sender;
  r.senderName = from;
  r.receiverId = receiver;
  r.receiverName = to;
  r.kind = kind;
  r.message = text;
  return r;
}

ChatRecord ChatSwitch(int value) {
  ChatRecord r;
  r.switchValue = value;
  return r;
}

// Builds both sorts of caption record: a spoken line with the default switch value 0, or a switch
// record with empty text.
CaptionRecord Caption(int64_t t, const char16_t* text, int switchValue = 0) {
  CaptionRecord r;
  r.time = t;
  r.caption = text;
  r.switchValue = switchValue;
  return r;
}

TEST(IcsTextTest, FoldsAtSeventyTwoCharacters) {
  // "DESCRIPTION:" takes 12 characters, so 60 more make exactly 72 and stay on one line. The 61st
  // goes after \r\n and a space, while the property itself ends in a plain \n.
  const Hux::CStringW sixty(u'x', 60);
  EXPECT_EQ(IcsPropertyLine(u"DESCRIPTION", sixty), Hux::CStringW(u"DESCRIPTION:") + sixty + u"\n");
  EXPECT_EQ(IcsPropertyLine(u"DESCRIPTION", sixty + u"y"), Hux::CStringW(u"DESCRIPTION:") + sixty + u"\r\n y\n");
  // Each of \r\n, \r and \n turns into the two characters \n of the calendar format; the pair \r\n
  // counts as one break.
  EXPECT_EQ(IcsPropertyLine(u"D", u"a\r\nb\rc\nd"), Hux::CStringW(u"D:a\\nb\\nc\\nd\n"));
  // A character beyond U+FFFF across the fold moves whole to the next line.
  const Hux::CStringW seventy(u'x', 59);
  // 12 + 59 = 71 leaves room for one UTF-16 unit, but the emoji needs two. Splitting the pair
  // would leave half a character on each line.
  EXPECT_EQ(IcsPropertyLine(u"DESCRIPTION", seventy + u"\U0001F600z"),
            Hux::CStringW(u"DESCRIPTION:") + seventy + u"\r\n \U0001F600z\n");
  EXPECT_EQ(OutlookMajorVersionFrom(u"Outlook.Application.16"), 16);
  EXPECT_EQ(OutlookMajorVersionFrom(u"none"), 0);
}

TEST(IcsTextTest, OldOutlookGetsVersionOneAndTheAddress) {
  IcsMeeting m;
  m.outlookMajorVersion = 11;
  m.hasProfile = true;
  m.email = u"ann@example.com";
  const std::string text = Hux::Utf16ToUtf8(BuildIcsText(m).view());
  EXPECT_NE(text.find("VERSION:1.0\n"), std::string::npos);
  EXPECT_NE(text.find("ORGANIZER:mailto:ann@example.com\nATTENDEE;RSVP=TRUE:mailto:ann@example.com\n"),
            std::string::npos);
  // The address is still set here, so it is hasProfile and not an empty email that decides whether
  // the organizer is written.
  m.hasProfile = false;
  EXPECT_EQ(Hux::Utf16ToUtf8(BuildIcsText(m).view()).find("ORGANIZER"), std::string::npos);
}

TEST_F(MeetingMgrTest, ExportsTheExpectedCalendarFile) {
  clock_.SetTimeT(1700000000);
  auto* item = NewItem(123456789, 1700038800, 30, 2, u"Plan; review, Q4");
  // Holds a comma, a semicolon, a backslash and two kinds of line break, and its 79 characters
  // exceed the 60 that fit after "DESCRIPTION:", so escaping and folding meet in one property.
  item->Set(Item::kDescription, u"Agenda, part 1; see C:\\docs\r\nline two\rline three 012345678901234567890123456789");
  item->Set(26, u"https://j.example/j/123456789");
  Hux::CStringW path;
  ASSERT_EQ(mgr_.ExportIcs(item, path, 0), 1);
  const std::string file = Hux::Utf16ToUtf8(path.view());
  EXPECT_EQ(file, host_.doubles.dataDir.path() + "/user/123456789.ics");
  std::string text = ReadFile(file);
  // The UID value is left out of the comparison: everything from behind the four characters of
  // "UID:" up to the line end becomes the fixed word GUID before the text is matched with the
  // stored file.
  const size_t uid = text.find("UID:");
  ASSERT_NE(uid, std::string::npos);
  text.replace(uid + 4, text.find('\n', uid) - uid - 4, "GUID");
  EXPECT_EQ(text, ReadFile(SourceFile("tests/scheduling/data/meeting.ics")));

  // A real iCalendar reader takes it.
  // Debian's interpreter carries python3-icalendar; another python3 on the PATH may not.
  std::string python;
  // The first interpreter that can import the module wins; std::system returns 0 only when the
  // import succeeded.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(candidate) + " -c 'import icalendar' >/dev/null 2>&1").c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) {
    std::cout << "python3 with icalendar is missing: the reader check is skipped\n";
  } else {
    // Backslashes pass through three readers. Eight in this source are four in the C++ string, two
    // after the shell's double quotes and one in Python; the four before "n" end up as a Python
    // line break.
    const std::string cmd =
        python +
        " -c \"import icalendar,sys; c=icalendar.Calendar.from_ical(open(sys.argv[1],'rb')"
        ".read()); e=c.walk('VEVENT')[0]; assert str(e['SUMMARY'])=='Plan; review, Q4'; "
        "assert str(e['DESCRIPTION']).startswith('Agenda, part 1; see C:\\\\\\\\docs\\\\nline two')\" " +
        file;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  // The path argument is read as well as written. The empty one above got a name made from the
  // meeting number; one that climbs out of the folder is refused.
  Hux::CStringW unsafe = u"../escape";
  EXPECT_EQ(mgr_.ExportIcs(item, unsafe, 0), 0);
  // Meetings that leave the calendar's four-digit years are refused, never written with a five-digit year.
  struct Case {
    int64_t start;
    int minutes;
    int answer;
  };
  // The last four-digit second is 253402300799, which is 799 seconds after 253402300000: 13
  // minutes (780 s) fit, 30 (1800 s) do not. 2147483647 minutes are 128849018820 seconds, too many
  // for 32 bits, yet from 1700038800 they still end before the limit. A negative length or start
  // is refused too.
  for (const Case& c : {Case{200000000000, 2147483647, 0}, Case{253402300000, 30, 0}, Case{1700038800, -1, 0},
                        Case{-60, 30, 0}, Case{253402300000, 13, 1}, Case{1700038800, 2147483647, 1}}) {
    Hux::CStringW out;
    EXPECT_EQ(mgr_.ExportIcs(NewItem(5, c.start, c.minutes, 2, u"t"), out, 0), c.answer) << c.start << " " << c.minutes;
    if (!c.answer) continue;
    const std::string text = ReadFile(Hux::Utf16ToUtf8(out.view()));
    const size_t end = text.find("DTEND:");
    // A five-digit year would make this 23 instead of 22.
    EXPECT_EQ(text.find('\n', end) - end, 6 + 16) << text;  // yyyymmddThhmmssZ
  }
  EXPECT_EQ(mgr_.ExportIcs(nullptr, path, 0), 0);
}

TEST(TranscriptTextTest, ChatLinesFollowTheSwitchRecords) {
  const int64_t t = 9 * 3600 + 5 * 60 + 7;  // 09:05:07 in the test zone (UTC)
  // Recording starts off, so the line before ChatSwitch(1) is dropped like the one after
  // ChatSwitch(0). Between them the kind picks the receiver text: 3 is private, 2 names Bob and
  // the panelists, 1 names the panelists alone.
  std::vector<ChatRecord> records = {
      Chat(t, 1, u"Ann", 0, u"", 0, u"before the switch"),
      ChatSwitch(1),
      Chat(t, 1, u"Ann", 0, u"", 0, u"hello"),
      Chat(t, 1, u"Ann", 2, u"Bob", 3, u"hi"),
      Chat(t, 1, u"Ann", 2, u"Bob", 2, u"all"),
      Chat(t, 1, u"Ann", 2, u"Bob", 1, u"panel"),
      ChatSwitch(0),
      Chat(t, 1, u"Ann", 0, u"", 0, u"off"),
  };
  EXPECT_EQ(Hux::Utf16ToUtf8(BuildChatTranscript(records, ChatLabels()).view()),
            "09:05:07\t From Ann : hello\r\n"
            "09:05:07\t From Ann  To  Bob(privately) : hi\r\n"
            "09:05:07\t From Ann  To  Bob and  All Panelists : all\r\n"
            "09:05:07\t From Ann  To  All Panelists : panel\r\n");
  // "Good morning" also carries switch value 0 and is still kept, so a 0 ends the captions only on
  // a record without text.
  EXPECT_EQ(BuildCaptionTranscript(
                {Caption(t, u"", 1), Caption(t, u"Good morning"), Caption(t, u"", 0), Caption(t, u"unheard")}),
            Hux::CStringW(u"09:05:07 Good morning\r\n"));
  EXPECT_TRUE(BuildCaptionTranscript({Caption(t, u"", 1), Caption(t, u"", 0)}).IsEmpty());
}

class HistoryTest : public MeetingMgrTest {
 protected:
  // The manager reaches both stores through process-wide pointers. The destructor takes them back
  // because store_ and data_ are destroyed before the base fixture.
  HistoryTest() {
    Hux::HostInstallMeetingHistoryData(&store_);
    Hux::HostInstallKeluMeetingData(&data_);
  }
  ~HistoryTest() override {
    Hux::HostInstallMeetingHistoryData(nullptr);
    Hux::HostInstallKeluMeetingData(nullptr);
  }
  MemoryHistoryStore store_;
  MemoryMeetingData data_;
};

TEST_F(HistoryTest, RecordingFoldersAndMeetingEnd) {
  const std::string base = host_.doubles.dataDir.path();
  const Hux::CStringW first = Hux::FromUtf8((base + "/rec one").c_str());
  const Hux::CStringW second = Hux::FromUtf8((base + "/rec2").c_str());
  ASSERT_TRUE(Hux::CFileName::CreateDirectories(first));
  clock_.SetTimeT(10 * 3600 + 59 * 60 + 50);
  // The empty topic becomes "My Meeting". Repeating a folder adds nothing, and a second folder
  // joins the same open record, so one record with two paths results.
  mgr_.OnStartRecording(u"", 42, first);
  mgr_.OnStartRecording(u"", 42, first);
  mgr_.OnStartRecording(u"", 42, second);
  ASSERT_EQ(store_.stored.size(), 1u);
  const MeetingHistoryRecord& r = store_.stored.begin()->second;
  EXPECT_EQ(Hux::Utf16ToUtf8(r.topic.view()), "My Meeting");
  // Each path is URL-encoded before joining, which keeps the ";" between entries distinct from the
  // characters of a path.
  EXPECT_EQ(r.pathList,
            Hux::FromUtf8((Hux::UrlEncode(base + "/rec one") + ";" + Hux::UrlEncode(base + "/rec2")).c_str()));

  data_.chat = {ChatSwitch(1), Chat(0, 1, u"Ann", 0, u"", 0, u"hello")};
  // The condition is constantly 1, so the first record is the one that switches captions on.
  data_.captions = {ChatSwitch(1).switchValue ? Caption(0, u"", 1) : Caption(0, u""), Caption(0, u"Hi")};
  // Only 20 seconds pass, from 10:59:50 to 11:00:10, yet a duration of 1 is expected; counting
  // whole elapsed minutes would give 0.
  clock_.SetTimeT(11 * 3600 + 10);
  mgr_.OnMeetingEnded();
  EXPECT_EQ(store_.stored.begin()->second.duration, 1);
  EXPECT_EQ(ReadFile(base + "/rec one/chat.txt"), "00:00:00\t From Ann : hello\r\n");
  EXPECT_EQ(ReadFile(base + "/rec one/closed_caption.txt"), "00:00:00 Hi\r\n");
  EXPECT_EQ(data_.closes, 2);
  EXPECT_EQ(mgr_.GetOpenHistoryId(), 0);
  const auto saved = host_.ui.ArgsOf("OnRecordingsSaved");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(Events(), (std::vector<std::string>{"5 0 null"}));
}

TEST_F(HistoryTest, ChatSaveWithoutRecordingAndWithoutUISink) {
  // With no recording the UI is still told the chat folder once, and the saved path is then
  // cleared so that the next meeting does not inherit it.
  mgr_.SetChatSavePath(1, u"t", u"/tmp/chat-folder");
  mgr_.OnMeetingEnded();
  EXPECT_EQ(host_.ui.ArgsOf("OnChatSaved"), (std::vector<std::string>{"\"/tmp/chat-folder\""}));
  EXPECT_TRUE(mgr_.GetChatSavePath().IsEmpty());

  // Without a UI sink nothing is stored: the record stays open.
  host_.hasUISink = false;
  mgr_.OnStartRecording(u"T", 1, u"/tmp/x");
  const int64_t id = mgr_.GetOpenHistoryId();
  mgr_.OnMeetingEnded();
  EXPECT_EQ(mgr_.GetOpenHistoryId(), id);
  EXPECT_NE(id, 0);
  // The sink must be back before the second end, since ending without one leaves the record open.
  host_.hasUISink = true;
  mgr_.OnMeetingEnded();  // closes the record while the store is installed
}

}  // namespace
