#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace kchat_host {

// The host prints from the main loop and from the input thread (the "await" lines) into one std::cout.
// This buffer keeps each thread's text until its line ends (or the stream is flushed) and then writes it to
// the target as one piece, so a script reading the output never sees two threads' lines spliced together.
class LineAtomicBuffer : public std::streambuf {
 public:
  explicit LineAtomicBuffer(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* target_;
  std::mutex lock_;
  // Each thread's unfinished line: a line is only ever written whole, by the thread that wrote it.
  std::map<std::thread::id, std::string> pending_;
};

// Puts a LineAtomicBuffer in front of the stream's own. The buffer lives until the process ends: a thread
// may still print while main returns.
void MakeLinesAtomic(std::ostream& stream);

}  // namespace kchat_host
