/*
 * Runs one body at a time on a std::thread, which is joined by Join, by the destructor, or by the
 * next Create once the body has ended.
 */
#include "hux/thread.h"

#include <chrono>
#include <system_error>

namespace Hux {

CThread::CThread() = default;

CThread::~CThread() { Join(); }

bool CThread::Create(IThread* body) {
  if (!body) return false;
  if (thread_.joinable()) {
    if (running_.load() || thread_.get_id() == std::this_thread::get_id()) return false;
    thread_.join();  // the previous body has ended
  }
  // Set before the thread starts, or a body that ends at once could have its false overwritten.
  running_.store(true);
  try {
    thread_ = std::thread([this, body] {
      body->Run();
      running_.store(false);
    });
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  return true;
}

void CThread::Join() {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

void CThread::Sleep(unsigned int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace Hux
