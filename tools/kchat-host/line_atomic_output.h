#pragma once

#include <functional>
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
//
// One thread (the main loop's) may have its lines held: a flood of received messages prints several lines
// each, and one write per line costs more than storing the message. Its complete lines (and what it flushes)
// wait until WriteHeld writes them together; `schedule` is called when held text appears and must make
// WriteHeld run soon (the main loop posts it, so it runs before the loop waits again). Another thread's line
// first writes what is held, so lines still come out in the order they were finished.
class LineAtomicBuffer : public std::streambuf {
 public:
  explicit LineAtomicBuffer(std::streambuf* target) : target_(target) {}

  void HoldLinesOfThisThread(std::function<void()> schedule);
  // Writes the held lines in one piece; callable from any thread.
  void WriteHeld();
  // Writes what is held and holds nothing from then on.
  void StopHolding();

  // Held text past this size is written at once, ending with a whole line.
  static constexpr size_t kHeldLimit = 64 * 1024;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Moves text of the holding thread into held_; true when WriteHeld must be scheduled. Caller holds lock_.
  bool HoldLocked(const char* s, size_t n);
  // Writes held_ and then `n` bytes of `s` and flushes the target, under a lock every buffer shares (standard
  // output and error meet in one pipe). Caller holds lock_.
  void WriteLocked(const char* s, size_t n);

  std::streambuf* target_;
  std::mutex lock_;
  // Each thread's unfinished line: a line is only ever written whole, by the thread that wrote it.
  std::map<std::thread::id, std::string> pending_;
  bool holding_ = false;
  std::thread::id holder_;
  std::function<void()> schedule_;
  std::string held_;
  bool scheduled_ = false;  // a WriteHeld is on its way
};

// Puts a LineAtomicBuffer in front of the stream's own and returns it; the stream stops flushing after each
// piece (standard error's unitbuf). The buffer lives until the process
// ends: a thread may still print while main returns.
LineAtomicBuffer* MakeLinesAtomic(std::ostream& stream);

}  // namespace kchat_host
