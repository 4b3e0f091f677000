#pragma once
// The binding datagram the NAT probe exchanges with its probe servers: a 20-byte header (type, attribute
// length, transaction id) and type-length-value attributes, all numbers in network byte order.

#include <cstddef>
#include <cstdint>

namespace p2plib {

constexpr uint16_t kBindingRequest = 1;
constexpr uint16_t kBindingResponse = 2;
constexpr size_t kMessageHeaderSize = 20;
constexpr size_t kMaxMessageSize = 2048;
constexpr size_t kTransactionIdSize = 16;
constexpr size_t kMessageIdSize = 20;

class P2P_Message {
 public:
  // An outgoing message: a fresh transaction id and the client's fixed id attribute.
  explicit P2P_Message(uint16_t type);
  virtual ~P2P_Message() = default;

  // A received datagram. Attributes read before a bad one stay; an attribute whose value would run past
  // the datagram ends the parse without being read.
  static P2P_Message Parse(const uint8_t* bytes, size_t count);

  // Writes the message into a buffer of at least kMaxMessageSize bytes; returns the bytes written.
  size_t Write(uint8_t* buffer) const;

  uint16_t GetType() const { return type_; }
  uint16_t GetAttributeLength() const { return attributeLength_; }
  const uint8_t* GetTransactionId() const { return transactionId_; }
  // True when present, with port and IPv4 address in host order.
  bool GetMappedAddress(uint16_t& port, uint32_t& address) const;
  bool HasId() const { return hasId_; }

  static void NewTransactionId(uint8_t out[kTransactionIdSize]);

  // Fields as the wire carries them; public so the probe servers of the tests can fill answers.
  struct MappedAddress {
    uint8_t kept = 0;
    uint8_t family = 0;
    uint16_t port = 0;
    uint32_t address = 0;
  };
  struct Text {
    char text[256] = {};
    uint16_t length = 0;
  };
  struct ErrorValue {
    uint16_t number = 0;
    uint8_t first = 0;
    uint8_t second = 0;
    char text[256] = {};
    uint16_t length = 0;
  };

  uint16_t type_ = 0;
  uint16_t attributeLength_ = 0;
  uint8_t transactionId_[kTransactionIdSize] = {};
  uint8_t hasMappedAddress_ = 0;
  uint8_t hasId_ = 0;
  uint8_t hasTextA_ = 0;
  uint8_t hasTextB_ = 0;
  uint8_t hasNumber_ = 0;
  uint8_t hasErrorValue_ = 0;
  MappedAddress mappedAddress_;
  uint8_t id_[kMessageIdSize] = {};
  Text textA_;
  Text textB_;
  uint32_t number_ = 0;
  ErrorValue errorValue_;

 private:
  P2P_Message() = default;
  // Reads one attribute's value; false ends the parse.
  bool ReadAttribute(uint16_t type, const uint8_t* value, uint16_t length);
};

}  // namespace p2plib
