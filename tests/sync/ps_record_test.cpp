/*
 * Checks the forms a private storage record takes on its way to disk: value maps as JSON text, key
 * triples as names and row columns, and whole records as rows of the messenger database. The row
 * conversion stores its maps as that JSON, so the codec tests cover the text which the row tests
 * rely on. The last test runs add, update, load and delete in sequence on one in-memory database.
 */
#include "sync/ps_record.h"

#include <gtest/gtest.h>

#include "kelu_data/messenger_rows.h"
#include "platform/linux/messenger_db/sqlite_messenger_db.h"

namespace {

using namespace ns_kelu_syncer;

TEST(PSValueCodecTest, WritesExactText) {
  struct Case {
    PSValueMap values;
    std::string text;
  };
  const Case cases[] = {
      {{{"v", "x"}, {"type", "all"}}, "{\"type\":\"all\",\"v\":\"x\"}\n"},
      {{}, "null\n"},
      {{{"n", "caf\xC3\xA9"}, {"q", "a\"b\\"}}, "{\"n\":\"caf\\u00E9\",\"q\":\"a\\\"b\\\\\"}\n"},
  };
  for (const Case& c : cases) {
    // Starts non-empty to show that the writer replaces the text instead of appending to it.
    std::string out = "old";
    EXPECT_TRUE(PSValueToJson(c.values, out));
    EXPECT_EQ(out, c.text);
    PSValueMap back;
    EXPECT_TRUE(PSValueFromJson(out, back));
    EXPECT_EQ(back, c.values);
  }
}

TEST(PSValueCodecTest, ReadsOnlyWellFormedObjects) {
  PSValueMap values = {{"keep", "1"}, {"v", "old"}};
  ASSERT_TRUE(PSValueFromJson("{\"v\":\"new\",\"n\":5,\"o\":{}}", values));
  EXPECT_EQ(values, (PSValueMap{{"keep", "1"}, {"v", "new"}}));  // other kinds skipped, unnamed entries stay
  // A null succeeds and adds nothing, so both entries from the read above remain.
  ASSERT_TRUE(PSValueFromJson("null\n", values));
  EXPECT_EQ(values.size(), 2u);

  // A refused text must leave the map untouched. The one with trailing text would show a partial
  // read, because "v" would have become "x". The last is a well-formed object whose value alone is
  // 2u << 20 = 2097152 characters long.
  const std::string bad[] = {"",          "{",          "{\"v\":",       "{\"v\":\"x\"} trailing",
                             "[\"x\"]",   "\"text\"",   "12",
                             std::string(20, '[') + std::string(20, ']'),
                             "{\"v\":\"" + std::string(2u << 20, 'a') + "\"}"};
  for (const std::string& text : bad) {
    EXPECT_FALSE(PSValueFromJson(text, values)) << text.substr(0, 40);
    EXPECT_EQ(values, (PSValueMap{{"keep", "1"}, {"v", "new"}}));
  }
}

TEST(PSKeyTest, SixKeysOfTheSystem) {
  struct Case {
    PSKeyTriple triple;
    const char16_t* element;
    const char16_t* key;
    const char16_t* ns;
  };
  const Case cases[] = {
      {GetPSKeyMucNotify(), u"mucnotify", u"kelu:notify:mucnotify", u"kelu:iq:notify"},
      {GetPSKeyOverallConfig(), u"overallconfig", u"kelu:notify:overallconfig", u"jabber:iq:private"},
      {GetPSKeyDnd(), u"dnd", u"kelu:notify:dnd", u"kelu:iq:notify"},
      {GetPSKeySnooze(), u"snooze", u"kelu:notify:snooze", u"kelu:iq:notify"},
      {GetPSKeyInCall(), u"in_call", u"kelu:notify:incall", u"jabber:iq:private"},
      {GetPSKeyDndNow(), u"dndnow", u"kelu:notify:dndnow", u"kelu:iq:notify"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.triple.element, c.element);
    EXPECT_EQ(c.triple.key, c.key);
    EXPECT_EQ(c.triple.nameSpace, c.ns);
    EXPECT_TRUE(c.triple.IsValid());
  }
  // Both local names are built from the element, "in_call", and not from the key, which ends in
  // "incall".
  EXPECT_EQ(MakePSLocalKey(GetPSKeyInCall()), u"com.kelu.us.ps.in_call");
  EXPECT_EQ(MakePSLocalStateKey(GetPSKeyInCall()), u"mm_ps_in_call");
}

TEST(PSRecordTest, RowConversionKeepsTripleMapsAndLowRowId) {
  SyncRecord r;
  r.rowId = 7;
  r.triple = GetPSKeyDnd();
  r.entryValues = {{"v", "x"}};
  r.elementValues = {{"start", "22:00"}};
  PSItemRow row = PSRecordToRow(r);
  EXPECT_EQ(row.name_space, u"kelu:iq:notify");
  EXPECT_EQ(row.element, u"dnd");
  EXPECT_EQ(row.key, u"kelu:notify:dnd");
  EXPECT_EQ(row.entry_text, u"{\"v\":\"x\"}\n");
  SyncRecord back = PSRowToRecord(row);
  EXPECT_EQ(back, r);
  EXPECT_EQ(back.rowId, 7);

  // The row keeps the low 32 bits of the id: (5 << 32) | 9 comes back as 9, while -1 below keeps
  // its sign.
  r.rowId = (int64_t{5} << 32) | 9;
  EXPECT_EQ(PSRowToRecord(PSRecordToRow(r)).rowId, 9);
  row.row_id = -1;
  EXPECT_EQ(PSRowToRecord(row).rowId, -1);

  // The two maps are parsed independently, so broken entry text costs the entry values and leaves
  // the element values readable.
  row.entry_text = u"{broken";
  back = PSRowToRecord(row);
  EXPECT_TRUE(back.entryValues.empty());
  EXPECT_EQ(back.elementValues, r.elementValues);
}

TEST(PSRecordTest, LocalCopyOverTheMessengerDatabase) {
  auto db = SqliteMessengerDB::OpenInMemory();
  std::vector<SyncRecord> out;
  SyncRecord r;
  r.triple = GetPSKeyMucNotify();
  r.entryValues = {{"v", "room@x"}, {"type", "all"}};
  EXPECT_FALSE(AddPSLocalItem(nullptr, r));
  EXPECT_FALSE(LoadPSLocalCopy(nullptr, r.triple, out));
  EXPECT_FALSE(SavePSLocalState(nullptr, r.triple, 1));

  ASSERT_TRUE(AddPSLocalItem(db.get(), r));
  // From here on r carries the id of its stored row. The update below changes that row in place,
  // so the load finds one record and not two.
  EXPECT_GE(r.rowId, 0);
  // A record under a second triple shows that loading and deleting stay within the triple they are
  // given.
  SyncRecord other;
  other.triple = GetPSKeyDnd();
  ASSERT_TRUE(AddPSLocalItem(db.get(), other));
  r.entryValues["type"] = "none";
  ASSERT_TRUE(UpdatePSLocalItem(db.get(), r));
  ASSERT_TRUE(LoadPSLocalCopy(db.get(), r.triple, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], r);
  EXPECT_EQ(out[0].rowId, r.rowId);
  EXPECT_TRUE(SavePSLocalState(db.get(), r.triple, 2));

  ASSERT_TRUE(DeletePSLocalCopy(db.get(), r.triple));
  // Without this, records from the earlier load could linger and hide what the second load
  // returned.
  out.clear();
  ASSERT_TRUE(LoadPSLocalCopy(db.get(), r.triple, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(LoadPSLocalCopy(db.get(), other.triple, out));
  EXPECT_EQ(out.size(), 1u);
}

}  // namespace
