#include "callout/call_pdu.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace callout {
namespace {

using Bytes = std::vector<uint8_t>;

struct DbDeleter {
  void operator()(qvx::msg_db_t* db) const { db->release(); }
};
using Db = std::unique_ptr<qvx::msg_db_t, DbDeleter>;

Bytes Encoded(const CallPDUBase& pdu) {
  Db db(EncodeToBuffer(pdu));
  EXPECT_EQ(db->size(), pdu.GetSize(false));
  return Bytes(db->data(), db->data() + db->size());
}

Db Received(const Bytes& b) { return Db(qvx::msg_db_t::from_bytes(b.data(), b.size())); }

TEST(CallPduTest, EncodesTheGoldenBytes) {
  CallCancelCall cancel;
  cancel.callId = 7;
  EXPECT_EQ(Encoded(cancel), (Bytes{0x04, 0x01, 0, 0, 0, 7}));

  CallClientRegister reg;
  reg.name = "abc";
  EXPECT_EQ(Encoded(reg), (Bytes{0x06, 0x01, 0, 0, 0, 3, 'a', 'b', 'c'}));

  CallMakeCall call;
  call.callId = 1;
  call.call.callType = 2;
  call.call.option = 1;
  Bytes expected{0x03, 0x01, 0, 0, 0, 1, 0, 0, 0, 2};
  for (int i = 0; i < 5; ++i) expected.insert(expected.end(), {0, 0, 0, 0});
  expected.insert(expected.end(), {0, 0, 0, 1});
  ASSERT_EQ(expected.size(), 34u);
  EXPECT_EQ(Encoded(call), expected);
}

TEST(CallPduTest, TypeHeaderTakesOneOrTwoBytes) {
  struct Case {
    uint16_t type;
    Bytes header;
  };
  for (const Case& c : {Case{127, {0x7F, 1}}, Case{128, {0x80, 0x80, 1}}, Case{0x7FFF, {0xFF, 0xFF, 1}},
                        Case{0x0502, {0x85, 0x02, 1}}}) {
    CallCancelCall pdu;
    pdu.type = c.type;
    pdu.callId = 0x01020304;
    Bytes bytes = Encoded(pdu);
    ASSERT_GE(bytes.size(), c.header.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + c.header.size()), c.header) << c.type;

    uint16_t peeked = 0;
    Db db = Received(bytes);
    EXPECT_EQ(PeekPduType(db.get(), peeked), 0);
    EXPECT_EQ(peeked, c.type);
    EXPECT_EQ(db->remaining(), bytes.size()) << "peeking consumes nothing";

    CallCancelCall back;
    PduReader reader(db.get());
    EXPECT_EQ(back.Decode(reader, false), 0);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.callId, 0x01020304);
  }
  uint16_t t = 0;
  EXPECT_EQ(PeekPduType(nullptr, t), kErrNoBuffer);
  EXPECT_NE(PeekPduType(Received({0x85}).get(), t), 0) << "a two-byte type cut after its first byte";
}

TEST(CallPduTest, MakeCallRoundTripsAndSizesItsTexts) {
  CallMakeCall call;
  call.callId = -5;
  call.call = {3, "abc", "", "twelve bytes", "four", "", -1};
  EXPECT_EQ(call.GetSize(false), 53u);
  EXPECT_EQ(call.GetSize(true), 51u);
  Bytes bytes = Encoded(call);
  Db db = Received(bytes);
  CallMakeCall back;
  back.call.text2 = "kept";  // an empty string on the wire leaves the field as it was
  PduReader reader(db.get());
  ASSERT_EQ(back.Decode(reader, false), 0);
  EXPECT_EQ(back.callId, -5);
  EXPECT_EQ(back.call.callType, 3);
  EXPECT_EQ(back.call.text1, "abc");
  EXPECT_EQ(back.call.text2, "kept");
  EXPECT_EQ(back.call.text3, "twelve bytes");
  EXPECT_EQ(back.call.text4, "four");
  EXPECT_EQ(back.call.option, -1);
}

TEST(CallPduTest, CountOverRemainingIsErrorElevenAndLeavesTheField) {
  // Register with a name count of 0x7FFFFFFF and three bytes behind it.
  Db db = Received({0x06, 0x01, 0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
  CallClientRegister reg;
  reg.name = "before";
  PduReader reader(db.get());
  EXPECT_EQ(reg.Decode(reader, false), kPduError);
  EXPECT_EQ(reader.error(), kErrCountOverRemaining);
  EXPECT_EQ(reg.name, "before");
}

TEST(CallPduTest, EveryTruncationFailsAndResultsKeepTheirStartingValues) {
  CallMakeCallResult result(9, 42);
  Bytes bytes = Encoded(result);
  for (size_t n = 0; n < bytes.size(); ++n) {
    Db db = Received(Bytes(bytes.begin(), bytes.begin() + n));
    CallMakeCallResult back;
    PduReader reader(db.get());
    EXPECT_EQ(back.Decode(reader, false), kPduError) << n;
    EXPECT_NE(back.resultCode, 42) << n;
  }
  Db empty = Received({});
  CallClientRegisterRes res;
  PduReader reader(empty.get());
  EXPECT_EQ(res.Decode(reader, false), kPduError);
  EXPECT_EQ(res.result, 1) << "a result that does not decode stays a rejection";

  CallMakeCall call;
  call.call.text3 = "a text";
  Bytes callBytes = Encoded(call);
  for (size_t n = 0; n < callBytes.size(); ++n) {
    Db db = Received(Bytes(callBytes.begin(), callBytes.begin() + n));
    CallMakeCall back;
    PduReader r(db.get());
    EXPECT_EQ(back.Decode(r, false), kPduError) << n;
  }
}

TEST(CallPduTest, EncodingIntoATooSmallBufferFails) {
  CallClientRegister reg;
  reg.name = "abc";
  Db db(qvx::msg_db_t::new_instance(5));
  PduWriter writer(db.get());
  EXPECT_EQ(reg.Encode(writer, false), kPduError);
  PduWriter none(nullptr);
  EXPECT_EQ(reg.Encode(none, false), kPduError);
}

}  // namespace
}  // namespace callout
