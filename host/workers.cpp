#include "host/workers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace host {

int WorkerThreads() {
  if (const char* text = std::getenv("STEREO_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && n > 0)
      return static_cast<int>(std::min<long>(n, kMaxWorkers));
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, kMaxWorkers));
}

WorkerPool& WorkerPool::Instance() {
  static WorkerPool pool;
  return pool;
}

void WorkerPool::Run(int n, const std::function<void(int)>& task) {
  std::unique_lock<std::mutex> hold(lock_);
  while (static_cast<int>(threads_.size()) < n - 1) {
    try {
      const int index = static_cast<int>(threads_.size()) + 1;
      // Started before this round is announced: it takes part in it.
      threads_.emplace_back([this, index, before = round_] { Loop(index, before); });
    } catch (const std::system_error&) {
      break;
    }
  }
  task_ = &task;
  taking_ = std::min(n - 1, static_cast<int>(threads_.size()));
  remaining_ = taking_;
  ++round_;
  hold.unlock();
  wake_.notify_all();
  task(0);
  hold.lock();
  done_.wait(hold, [this] { return remaining_ == 0; });
  task_ = nullptr;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Loop(int index, long seen) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    if (index > taking_) continue;
    const std::function<void(int)>* task = task_;
    hold.unlock();
    (*task)(index);
    hold.lock();
    if (--remaining_ == 0) done_.notify_one();
  }
}

}  // namespace host
