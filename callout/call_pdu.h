#pragma once
// The five messages spoken with a call server, and their byte layout: a one- or two-byte type, a version
// byte, then big-endian 32-bit integers and length-counted byte strings.

#include <cstdint>
#include <string>

#include "qvx/msg_db.h"

namespace callout {

constexpr int kPduError = 999;
constexpr int kErrCountOverRemaining = 11;
constexpr int kErrNoBuffer = 2;

constexpr uint16_t kTypeRegisterRes = 2;
constexpr uint16_t kTypeMakeCall = 3;
constexpr uint16_t kTypeCancelCall = 4;
constexpr uint16_t kTypeMakeCallResult = 5;
constexpr uint16_t kTypeRegister = 6;

// The call a caller hands to the call-out client.
struct CallOutRequestRecord {
  int32_t callType = 0;
  std::string text1;
  std::string text2;  // the dial string
  std::string text3;
  std::string text4;
  std::string text5;
  int32_t option = 0;
};

// Writes to a buffer until the first failing call; later writes are skipped.
class PduWriter {
 public:
  explicit PduWriter(qvx::msg_db_t* db) : db_(db), error_(db ? 0 : kErrNoBuffer) {}
  void U8(uint8_t v) { Put(&v, 1); }
  void I32(int32_t v);
  void Str(const std::string& s);
  int error() const { return error_; }

 private:
  void Put(const void* p, size_t n);
  qvx::msg_db_t* db_;
  int error_;
};

class PduReader {
 public:
  explicit PduReader(qvx::msg_db_t* db) : db_(db), error_(db ? 0 : kErrNoBuffer) {}
  void U8(uint8_t& v) { Get(&v, 1); }
  void I32(int32_t& v);
  void Str(std::string& s);
  int error() const { return error_; }

 private:
  void Get(void* p, size_t n);
  qvx::msg_db_t* db_;
  int error_;
};

class CallPDUBase {
 public:
  virtual ~CallPDUBase() = default;
  // Bytes Encode writes; the header is left out when bodyOnly is set.
  size_t GetSize(bool bodyOnly) const { return (bodyOnly ? 0 : HeaderSize()) + BodySize(); }
  // 0, or 999 when a buffer call failed.
  int Encode(PduWriter& writer, bool bodyOnly) const;
  int Decode(PduReader& reader, bool bodyOnly);

  uint16_t type = 0;
  uint8_t version = 1;

 protected:
  CallPDUBase() = default;
  explicit CallPDUBase(int typeValue) : type(typeValue > 0x7FFF || typeValue < 0 ? 0x7FFF : typeValue) {}
  size_t HeaderSize() const { return type < 128 ? 2 : 3; }
  virtual size_t BodySize() const = 0;
  virtual void EncodeBody(PduWriter& writer) const = 0;
  virtual void DecodeBody(PduReader& reader) = 0;
};

struct CallClientRegister : CallPDUBase {
  CallClientRegister() : CallPDUBase(kTypeRegister) {}
  std::string name;

 protected:
  size_t BodySize() const override { return 4 + name.size(); }
  void EncodeBody(PduWriter& w) const override { w.Str(name); }
  void DecodeBody(PduReader& r) override { r.Str(name); }
};

// Built for decoding: starts as a rejection.
struct CallClientRegisterRes : CallPDUBase {
  CallClientRegisterRes() = default;
  explicit CallClientRegisterRes(int32_t r) : CallPDUBase(kTypeRegisterRes), result(r) {}
  int32_t result = 1;

 protected:
  size_t BodySize() const override { return 4; }
  void EncodeBody(PduWriter& w) const override { w.I32(result); }
  void DecodeBody(PduReader& r) override { r.I32(result); }
};

struct CallMakeCall : CallPDUBase {
  CallMakeCall() : CallPDUBase(kTypeMakeCall) {}
  int32_t callId = 0;
  CallOutRequestRecord call;

 protected:
  size_t BodySize() const override;
  void EncodeBody(PduWriter& w) const override;
  void DecodeBody(PduReader& r) override;
};

struct CallCancelCall : CallPDUBase {
  CallCancelCall() : CallPDUBase(kTypeCancelCall) {}
  int32_t callId = 0;

 protected:
  size_t BodySize() const override { return 4; }
  void EncodeBody(PduWriter& w) const override { w.I32(callId); }
  void DecodeBody(PduReader& r) override { r.I32(callId); }
};

// Built for decoding: call 0 is never pending.
struct CallMakeCallResult : CallPDUBase {
  CallMakeCallResult() = default;
  CallMakeCallResult(int32_t id, int32_t code) : CallPDUBase(kTypeMakeCallResult), callId(id), resultCode(code) {}
  int32_t callId = 0;
  int32_t resultCode = 0;

 protected:
  size_t BodySize() const override { return 8; }
  void EncodeBody(PduWriter& w) const override {
    w.I32(callId);
    w.I32(resultCode);
  }
  void DecodeBody(PduReader& r) override {
    r.I32(callId);
    r.I32(resultCode);
  }
};

// The type of the message in a received buffer, without consuming it; 0 or an error code.
int PeekPduType(const qvx::msg_db_t* db, uint16_t& outType);

// A buffer of exactly the message's size holding its encoding (queued whatever Encode answered).
qvx::msg_db_t* EncodeToBuffer(const CallPDUBase& pdu);

}  // namespace callout
