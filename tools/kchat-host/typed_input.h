#pragma once
// The lines typed on the host's standard input, read on the main loop (a watch on the descriptor) instead of on
// a thread of their own: the start makes no thread for them. Each line becomes a task on the loop, in the order
// typed. What is already typed when reading starts is read at once, so those lines run right behind the tasks
// already posted (after-init) rather than behind what after-init posts in turn. A line that waits (an await, a
// crash that watches for the meeting process coming back) runs on a thread of its own while the loop goes on,
// and the lines after it wait for its end, as they did when one thread read them all.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TypedInput {
 public:
  struct Handlers {
    // True for a line that waits: it then runs through `wait`, off the loop.
    std::function<bool(const std::string& line)> waits;
    std::function<void(const std::string& line)> wait;
    // Runs an ordinary line; posted to the loop.
    std::function<void(const std::string& line)> run;
    // True for the line after which nothing more is read ("quit").
    std::function<bool(const std::string& line)> last;
    // True once reading is to end (a signal); checked before each line.
    std::function<bool()> stopped;
    // Posted once, after every line's task: at the end of input, after the last line or once stopped.
    std::function<void()> end;
  };

  // On the main loop's thread, which must outlive reading (the host's main).
  TypedInput(int fd, Handlers handlers);
  ~TypedInput();
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;

  void Start();

 private:
  // One read of what the descriptor holds; false at its end or on an error.
  bool Read();
  // Hands on the complete lines read, up to one that waits.
  void Process();
  void Resume();
  void Watch();
  void Unwatch();
  void Finish();

  int fd_;
  Handlers handlers_;
  std::string buffer_;
  uintptr_t watch_ = 0;
  bool ended_ = false;    // the input's end was read
  bool waiting_ = false;  // a waiting line runs
  bool finished_ = false;
  // A waiting line's thread resumes reading only while this reader lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
