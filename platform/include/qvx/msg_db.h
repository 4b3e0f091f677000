#pragma once
// The transport's message buffer: a block of bytes written up to its size and read from the front.
// Every call answers 0 or an error code; a failing call changes nothing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qvx {

class msg_db_t {
 public:
  static constexpr int kErrNoRoom = 3;
  static constexpr int kErrShort = 4;

  // An empty buffer that takes at most size bytes.
  static msg_db_t* new_instance(size_t size) { return new msg_db_t(size); }
  // A buffer holding bytes ready to be read.
  static msg_db_t* from_bytes(const uint8_t* data, size_t size) {
    auto* db = new msg_db_t(size);
    db->write(data, size);
    return db;
  }
  void release() { delete this; }

  int write(const void* src, size_t n) {
    if (n > capacity_ - bytes_.size()) return kErrNoRoom;
    const auto* p = static_cast<const uint8_t*>(src);
    bytes_.insert(bytes_.end(), p, p + n);
    return 0;
  }
  int read(void* dst, size_t n) {
    if (n > remaining()) return kErrShort;
    if (n) std::memcpy(dst, bytes_.data() + read_, n);
    read_ += n;
    return 0;
  }
  int peek(size_t offset, uint8_t& out) const {
    if (offset >= remaining()) return kErrShort;
    out = bytes_[read_ + offset];
    return 0;
  }
  size_t remaining() const { return bytes_.size() - read_; }
  size_t size() const { return bytes_.size(); }
  size_t capacity() const { return capacity_; }
  const uint8_t* data() const { return bytes_.data(); }

 private:
  explicit msg_db_t(size_t capacity) : capacity_(capacity) { bytes_.reserve(capacity); }
  ~msg_db_t() = default;

  size_t capacity_;
  std::vector<uint8_t> bytes_;
  size_t read_ = 0;
};

}  // namespace qvx
