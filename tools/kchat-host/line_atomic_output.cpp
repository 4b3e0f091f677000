#include "tools/kchat-host/line_atomic_output.h"

namespace kchat_host {

LineAtomicBuffer::int_type LineAtomicBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  xsputn(&one, 1);
  return c;
}

std::streamsize LineAtomicBuffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> hold(lock_);
  std::string& pending = pending_[std::this_thread::get_id()];
  pending.append(s, static_cast<size_t>(n));
  const size_t end = pending.rfind('\n');
  if (end != std::string::npos) {
    target_->sputn(pending.data(), static_cast<std::streamsize>(end + 1));
    pending.erase(0, end + 1);
  }
  return n;
}

int LineAtomicBuffer::sync() {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = pending_.find(std::this_thread::get_id());
  if (found != pending_.end()) {
    target_->sputn(found->second.data(), static_cast<std::streamsize>(found->second.size()));
    pending_.erase(found);
  }
  return target_->pubsync();
}

void MakeLinesAtomic(std::ostream& stream) {
  stream.flush();
  stream.rdbuf(new LineAtomicBuffer(stream.rdbuf()));  // never freed: see the header
}

}  // namespace kchat_host
