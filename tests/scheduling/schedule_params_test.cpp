// Schedule parameters in list and JSON form.

#include <functional>

#include "meeting_mgr_fixture.h"
#include "hux/base64.h"
#include "scheduling/schedule_params.h"

namespace {

using Item = hux_test::FakeMeetingItem;

class ScheduleParamsTest : public MeetingMgrTest {
 protected:
  // The item goes back to the manager that made it, through a deleter that captures the fixture;
  // the pointer must not outlive the test. A failed parse gives a null pointer, for which the
  // deleter is not called.
  std::unique_ptr<Item, std::function<void(Item*)>> Parse(const char16_t* text) {
    return {static_cast<Item*>(mgr_.ParseMeetingFromString(text)), [this](Item* i) { mgr_.FreeMeetingItem(i); }};
  }
  static std::string Topic(const Item& i) { return Hux::Utf16ToUtf8(i.GetTopic().view()); }
};

// A closing separator opens no further field, so "3;" has one field, while "3;;" has two because
// the second is closed as well. Blanks around a value are dropped.
TEST(ScheduleFieldsTest, SplitsKeepsInnerEmptiesAndTrims) {
  auto text = [](const std::vector<Hux::CStringW>& f) {
    std::string out;
    for (const auto& x : f) out += "[" + Hux::Utf16ToUtf8(x.view()) + "]";
    return out;
  };
  EXPECT_EQ(text(SplitScheduleFields(u"")), "");
  EXPECT_EQ(text(SplitScheduleFields(u"3;")), "[3]");
  EXPECT_EQ(text(SplitScheduleFields(u"3;;")), "[3][]");
  EXPECT_EQ(text(SplitScheduleFields(u" 3 ; 12 ;x")), "[3][12][x]");
}

TEST_F(ScheduleParamsTest, ListForm) {
  // Twelve separators then a blank: fields 1 to 12 present and empty.
  auto empty = Parse(u"1;;;;;;;;;;;; ");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Has(20));  // meeting number untouched
  // An empty recurrence field means a single meeting, type 2; 1 gives type 3, as below. The four
  // switches say what is on and the item stores what is off, so an empty field reads back as 1.
  EXPECT_EQ(empty->GetMeetingType(), 2);
  EXPECT_EQ(empty->GetStartTime(), 0);
  EXPECT_EQ(empty->IsHostVideoOff(), 1);
  EXPECT_EQ(empty->IsParticipantsVideoOff(), 1);
  EXPECT_EQ(empty->IsVoIPOff(), 1);
  EXPECT_EQ(empty->IsTelephonyOff(), 1);
  EXPECT_EQ(empty->GetEnableJBH(), 0);
  EXPECT_EQ(empty->NumberAt(Item::kHasPassword), 0);
  EXPECT_EQ(Topic(*empty), "[New Kelu Meeting]");

  mgr_.SetDefaultMeetingTopic(u"Weekly");
  // Counted from 0, field 1 is the number, 2 the recurrence, 3 to 6 start, duration, time zone and
  // password, 7 to 11 the switches and 12 the topic. Anything after that is ignored.
  auto full = Parse(u"1; 42 ;1;1700000000;30;UTC;pw;1;1;1;1;1;  Sync  ;ignored");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->GetMeetingNumber(), 42);
  EXPECT_EQ(full->GetMeetingType(), 3);
  EXPECT_EQ(full->GetDuration(), 30);
  EXPECT_EQ(Hux::Utf16ToUtf8(full->GetPassword().view()), "pw");
  EXPECT_EQ(full->IsHostVideoOff(), 0);
  EXPECT_EQ(Topic(*full), "Sync");
  EXPECT_EQ(Topic(*Parse(u"1;;;;;;;;;;;; ")), "Weekly");
  // Without field 12 the topic is left alone.
  EXPECT_FALSE(Parse(u"1;;;;;;;;;;;;")->Has(Item::kTopic));
  // Only fields 1 to 5: the item's own topic stays.
  EXPECT_FALSE(Parse(u"1;5;0;0;0;UTC")->Has(Item::kTopic));
  // Twelve separators are not the marker: the JSON text is the topic.
  EXPECT_EQ(Topic(*Parse(u"1;;;;;;;;;;;;{\"a\":1}")), "{\"a\":1}");
}

// Thirteen separators before the payload select the JSON form. A key found in the list makes the
// result start as a copy of that meeting, and members with defaults are then applied even when
// absent: the type falls from 3 to 2, while the topic stays.
TEST_F(ScheduleParamsTest, JsonFormCopiesAListedMeetingAndAppliesMembers) {
  auto* listed = NewItem(777888999, 1700000000, 60, 3, u"Listed");
  List({listed});
  auto copy = Parse(u"1;;;;;;;;;;;;;{\"meetingKey\":\"777888999\"}");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), listed);
  EXPECT_EQ(Topic(*copy), "Listed");
  EXPECT_EQ(copy->GetMeetingType(), 2);  // recurrence absent
  EXPECT_EQ(copy->IsVoIPOff(), 1);
  EXPECT_EQ(copy->IsTelephonyOff(), 0);
  EXPECT_EQ(copy->IsThirdPartyAudio(), 0);
  EXPECT_EQ(copy->NumberAt(Item::kHasAlternateHosts), 0);

  // The address is matched without regard to case and replaced by the user id, uid-7. The unknown
  // address further down still sets the field, but to an empty text.
  host_.scheduleFor.push_back(AccountUserItem{u"uid-7", u"Boss@Example.com", u"", u"", u"", 0, 0});
  // No meeting 5 is listed, so the item starts empty and takes just the key. Numbers may also come
  // as strings, as startTime does.
  auto full = Parse(
      u"2;;;;;;;;;;;;;{\"meetingKey\":5,\"setting\":{\"usePMI\":true,\"audioOption\":3,\"thirdPartyAudio\":\"dial\","
      u"\"scheduleFor\":\"boss@example.com\",\"enableAutoRecordingLocal\":true,\"alternateHosts\":[\"a@x\"]},"
      u"\"apptInfo\":{\"recurrence\":1,\"subject\":\"\",\"startTime\":\"1700000001\",\"timezone\":\"UTC\"}}");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->GetMeetingNumber(), 5);
  EXPECT_EQ(full->GetOriginalMeetingNumber(), 5);
  EXPECT_EQ(full->IsUsePMI(), 1);
  EXPECT_EQ(full->GetMeetingType(), 3);
  EXPECT_EQ(full->GetStartTime(), 1700000001);
  EXPECT_EQ(full->IsThirdPartyAudio(), 1);
  EXPECT_EQ(Hux::Utf16ToUtf8(full->GetThirdPartyAudioText().view()), "dial");
  EXPECT_EQ(full->IsVoIPOff(), 1);
  EXPECT_EQ(full->IsTelephonyOff(), 1);
  EXPECT_EQ(Hux::Utf16ToUtf8(full->TextAt(Item::kScheduleFor).view()), "uid-7");
  EXPECT_FALSE(full->Has(Item::kAutoRecordingLocal));  // needs the level-first member
  EXPECT_EQ(full->NumberAt(Item::kHasAlternateHosts), 1);
  EXPECT_EQ(Topic(*full), "[New Kelu Meeting]");

  // Audio option 2 leaves both VoIP and telephony on, 3 turns both off in favour of the
  // third-party text, and a missing option turns off VoIP only.
  auto both = Parse(u"1;;;;;;;;;;;;;{\"setting\":{\"audioOption\":2,\"scheduleFor\":\"nobody@x\"}}");
  EXPECT_EQ(both->IsVoIPOff(), 0);
  EXPECT_EQ(both->IsTelephonyOff(), 0);
  EXPECT_TRUE(both->Has(Item::kScheduleFor));
  EXPECT_EQ(both->TextAt(Item::kScheduleFor), Hux::CStringW());
}

// Covers an empty text, a payload that is neither JSON nor base64, valid JSON that is not an
// object, and JSON that breaks off.
TEST_F(ScheduleParamsTest, MalformedParametersGiveNoItem) {
  const char16_t* cases[] = {
      u"",
      u"1;;;;;;;;;;;;;not json and not base64 !!",
      u"1;;;;;;;;;;;;;[1,2]",
      u"1;;;;;;;;;;;;;{\"setting\":",
  };
  for (const char16_t* c : cases) {
    SCOPED_TRACE(Hux::Utf16ToUtf8(c));
    EXPECT_FALSE(Parse(c));
  }
  // Odd member types are read as their neutral value, never a crash.
  auto odd = Parse(u"1;;;;;;;;;;;;;{\"setting\":[],\"apptInfo\":{\"subject\":{},\"duration\":[1]},\"meetingKey\":{}}");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->GetDuration(), 0);
  // Only odd is still alive, so the failed parses above returned any item they had started.
  EXPECT_EQ(host_.ws.live_meeting_items(), 1);
}

// The serialised meeting decides the number: the meetingKey of 1 beside it has no effect. A
// payload that is not JSON is tried as base64 of the same serialised form.
TEST_F(ScheduleParamsTest, ProtoAndBareBase64GiveTheSerialisedMeeting) {
  auto* listed = NewItem(246813579, 0, 0, 2, u"From proto");
  List({listed});
  const std::string proto = Hux::EncodeBase64(listed->ToText());
  const std::string json = "1;;;;;;;;;;;;;{\"proto\":\"" + proto + "\",\"meetingKey\":1}";
  auto fromProto = Parse(Hux::FromUtf8(json.c_str()).c_str());
  ASSERT_TRUE(fromProto);
  EXPECT_EQ(fromProto->GetMeetingNumber(), 246813579);
  const std::string bare = "1;;;;;;;;;;;;;" + proto;
  EXPECT_EQ(Parse(Hux::FromUtf8(bare.c_str()).c_str())->GetMeetingNumber(), 246813579);
}

}  // namespace
