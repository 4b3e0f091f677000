/*
 * Checks how binding messages are written and parsed, and how ports and host texts are turned into
 * addresses. Small helpers build datagrams byte by byte: a 20-byte header, then attributes of
 * type, length and value, then the length filled in. Parsing runs on a copy of the exact size, and
 * the tests look at which parts of a damaged datagram are still kept. Random draws are scripted
 * where an exact transaction id or port is expected.
 */
#include "maintenance/p2plib/nat_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "maintenance/p2plib/udp_socket.h"
#include "platform/testing/scoped_random.h"

namespace {

using p2plib::P2P_Message;
using Bytes = std::vector<uint8_t>;

// High byte first, as the message format has it: 40000 becomes 0x9C, 0x40.
void Add16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// A response header with a fixed transaction id; the attribute length is filled by Finish.
Bytes Header(uint16_t type = 2) {
  Bytes b;
  Add16(b, type);
  Add16(b, 0);
  // The id runs from 0xA0 to 0xAF, so a check of its last byte shows that all 20 header bytes were
  // read in place.
  for (uint8_t i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
  return b;
}
// Returns the buffer it was given so that calls nest; the inner call runs first, and its attribute
// comes first in the datagram.
Bytes& Attribute(Bytes& b, uint16_t type, Bytes value) {
  Add16(b, type);
  Add16(b, static_cast<uint16_t>(value.size()));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
Bytes Mapped(uint8_t family = 1) { return {0x00, family, 0x9C, 0x40, 198, 51, 100, 7}; }
// Goes last, once all attributes are in, and needs at least the 20 header bytes or the subtraction
// wraps. One mapped address gives 4 + 8 = 12. It works on a copy, so the caller's buffer keeps
// length 0.
Bytes Finish(Bytes b) {
  uint16_t n = static_cast<uint16_t>(b.size() - 20);
  b[2] = static_cast<uint8_t>(n >> 8);
  b[3] = static_cast<uint8_t>(n);
  return b;
}
// Parses from a heap copy of exactly the datagram's size, so a read past it is caught.
P2P_Message ParseExact(const Bytes& b) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[b.size()]);
  std::memcpy(copy.get(), b.data(), b.size());
  return P2P_Message::Parse(copy.get(), b.size());
}
bool HasMapped(const P2P_Message& m) {
  uint16_t port;
  uint32_t address;
  return m.GetMappedAddress(port, address);
}

// The 44 bytes are a 20-byte header, a 4-byte attribute header and a 20-byte value; the header's
// length field counts the last two, 24.
TEST(BindingMessageTest, ARequestIs44BytesWithTheClientId) {
  P2P_Message request(p2plib::kBindingRequest);
  uint8_t out[2048];
  ASSERT_EQ(request.Write(out), 44u);
  EXPECT_EQ(out[0] * 256 + out[1], 1);
  EXPECT_EQ(out[2] * 256 + out[3], 24);
  EXPECT_EQ(0, std::memcmp(out + 4, request.GetTransactionId(), 16));
  EXPECT_EQ(out[20] * 256 + out[21], 0x0101);
  EXPECT_EQ(out[22] * 256 + out[23], 20);
  EXPECT_EQ(out[43], 0);  // nineteen digits and a zero byte
  for (int i = 24; i < 43; ++i) EXPECT_TRUE(out[i] >= '0' && out[i] <= '9');

  P2P_Message back = P2P_Message::Parse(out, 44);
  EXPECT_EQ(back.GetType(), 1);
  EXPECT_TRUE(back.HasId());
  EXPECT_EQ(0, std::memcmp(back.GetTransactionId(), request.GetTransactionId(), 16));
}

// The two scripted values form 0x12345678 with the first on top, and each group of four id bytes
// holds it lowest byte first.
TEST(BindingMessageTest, TransactionIdTakesFourDrawsLowestByteFirst) {
  hux_test::ScopedRandom random({0x1234, 0x5678});
  P2P_Message m(1);
  const uint8_t expect[4] = {0x78, 0x56, 0x34, 0x12};
  for (int i = 0; i < 16; i += 4) EXPECT_EQ(0, std::memcmp(m.GetTransactionId() + i, expect, 4)) << i;
}

// Sets every optional part at once, with textA_ at 255 bytes, the longest text the parser accepts.
// The 7 is the byte before the family, which must come back in kept.
TEST(BindingMessageTest, EveryAttributeSurvivesWriteAndParse) {
  P2P_Message m(2);
  m.hasMappedAddress_ = 1;
  m.mappedAddress_ = {7, 1, 40000, 0xC6336407};
  m.hasErrorValue_ = 1;
  m.errorValue_.number = 420;
  m.errorValue_.first = 1;
  m.errorValue_.second = 2;
  std::strcpy(m.errorValue_.text, "bad");
  m.errorValue_.length = 3;
  m.hasTextA_ = m.hasTextB_ = 1;
  std::memset(m.textA_.text, 'a', 255);
  m.textA_.length = 255;
  std::strcpy(m.textB_.text, "b");
  m.textB_.length = 1;
  m.hasNumber_ = 1;
  m.number_ = 0x01020304;
  uint8_t out[2048];
  size_t n = m.Write(out);
  P2P_Message back = P2P_Message::Parse(out, n);
  EXPECT_EQ(back.GetAttributeLength(), n - 20);
  uint16_t port = 0;
  uint32_t address = 0;
  ASSERT_TRUE(back.GetMappedAddress(port, address));
  EXPECT_EQ(port, 40000);
  EXPECT_EQ(address, 0xC6336407u);
  EXPECT_EQ(back.mappedAddress_.kept, 7);
  ASSERT_TRUE(back.hasErrorValue_);
  EXPECT_EQ(back.errorValue_.number, 420);
  EXPECT_STREQ(back.errorValue_.text, "bad");
  ASSERT_TRUE(back.hasTextA_ && back.hasTextB_ && back.hasNumber_);
  EXPECT_EQ(back.textA_.length, 255);
  EXPECT_STREQ(back.textB_.text, "b");
  EXPECT_EQ(back.number_, 0x01020304u);
}

// Type 0 in the table means the whole datagram was refused, by its size. Type 2 with no address
// means the header was kept but parsing stopped before a usable address. Most cases put the mapped
// address after the attribute under test, so finding it shows that the parser got past that
// attribute.
TEST(BindingMessageTest, ParseKeepsWhatWasReadAndRefusesTheRest) {
  Bytes text255(255, 'x'), text256(256, 'x');
  struct Case {
    const char* name;
    Bytes datagram;
    uint16_t type;
    bool mapped;
  };
  Bytes family2 = Header();
  Attribute(family2, 0x0103, Mapped(2));
  Bytes skipped = Header();
  Attribute(Attribute(skipped, 0x8001, {1, 2, 3, 4}), 0x0103, Mapped());
  Bytes stops = Header();
  Attribute(Attribute(stops, 0x0007, {1, 2, 3, 4}), 0x0103, Mapped());
  Bytes text255Then = Header();
  Attribute(Attribute(text255Then, 0x0104, text255), 0x0103, Mapped());
  Bytes text256Then = Header();
  Attribute(Attribute(text256Then, 0x0104, text256), 0x0103, Mapped());
  Bytes mappedFirst = Header();
  Attribute(Attribute(mappedFirst, 0x0103, Mapped()), 0x0106, {1, 2});  // a bad number after it
  // The length is filled in before the extra byte goes on, so the header stands for an attribute
  // part one byte shorter than what arrives. The address inside is well formed, yet it is not
  // read.
  Bytes lengthMismatch = Finish(mappedFirst);
  lengthMismatch.push_back(0);  // one byte more than the header says
  // The value length runs past the datagram: 8 claimed, 4 there.
  Bytes overrun = Header();
  Add16(overrun, 0x0103);
  Add16(overrun, 8);
  overrun.insert(overrun.end(), {0, 1, 0x9C, 0x40});
  // An error value is a number, two bytes and a text of at least one byte: 4 bytes hold no text.
  Bytes error4Then = Header();
  Attribute(Attribute(error4Then, 0x0102, {0, 7, 1, 2}), 0x0103, Mapped());
  Bytes error5Then = Header();
  Attribute(Attribute(error5Then, 0x0102, {0, 7, 1, 2, 'e'}), 0x0103, Mapped());
  Bytes halfHeader = Header();
  Add16(halfHeader, 0x0103);  // two bytes of an attribute header

  const Case cases[] = {
      {"family 2 is not an address", Finish(family2), 2, false},
      {"19 bytes", Bytes(19, 0), 0, false},
      {"2049 bytes", Bytes(2049, 0), 0, false},
      {"high unlisted type is skipped", Finish(skipped), 2, true},
      {"low unlisted type ends the parse", Finish(stops), 2, false},
      {"text of 255 bytes", Finish(text255Then), 2, true},
      {"text of 256 bytes ends the parse", Finish(text256Then), 2, false},
      {"attributes before a bad one stay", Finish(mappedFirst), 2, true},
      {"count not header plus length", lengthMismatch, 2, false},
      {"value past the end", Finish(overrun), 2, false},
      {"attribute header past the end", Finish(halfHeader), 2, false},
      {"error value of 4 bytes ends the parse", Finish(error4Then), 2, false},
      {"error value of 5 bytes", Finish(error5Then), 2, true},
  };
  for (const Case& c : cases) {
    P2P_Message m = ParseExact(c.datagram);
    EXPECT_EQ(m.GetType(), c.type) << c.name;
    EXPECT_EQ(HasMapped(m), c.mapped) << c.name;
    // A refused datagram has no id to compare.
    if (c.type) {
      EXPECT_EQ(m.GetTransactionId()[15], 0xAF) << c.name;
    }
  }
}

// The scripted draws take the port to both ends of its range, 0x4000 and 0x7FFF.
TEST(P2PAddressTest, RandomPortStaysIn16384To32767) {
  {
    hux_test::ScopedRandom low({0, 0});
    EXPECT_EQ(p2plib::RandomPort(), 16384);
  }
  hux_test::ScopedRandom high({0x7FFF, 0xFFFF});
  EXPECT_EQ(p2plib::RandomPort(), 32767);
}

// A missing port, or one with trailing characters such as 5000x, falls back to the default 3478. A
// port that reads as a number but is out of range fails the whole call: 80 and 65535 are refused,
// 1024 passes.
TEST(P2PAddressTest, ResolveHostPortReadsThePortPart) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
    uint16_t port;
  } cases[] = {
      {"192.0.2.1", true, 0xC0000201, 3478},
      {"192.0.2.1:5000", true, 0xC0000201, 5000},
      {"192.0.2.1:5000x", true, 0xC0000201, 3478},
      {"192.0.2.1:80", false, 0, 0},
      {"192.0.2.1:65535", false, 0, 0},
      {"192.0.2.1:1024", true, 0xC0000201, 1024},
      {"localhost:4000", true, 0x7F000001, 4000},
      {"192.0.2.1:99999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_EQ(p2plib::ResolveHostPort(c.text, address, port, 3478), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
  p2plib::AddressRecord record;
  // The refused text leaves 65535 in the record, itself a port that the table above shows being
  // refused.
  EXPECT_FALSE(p2plib::ParseAddress("192.0.2.1:80", record));
  EXPECT_EQ(record.port, 65535);
}

}  // namespace
