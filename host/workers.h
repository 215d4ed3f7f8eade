// Worker threads for the work that splits into independent pieces (scan
// lines, image columns, grid cells). Workers never call the host: whatever
// they need from it is taken on the calling thread before they start.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

constexpr int kMaxWorkers = 256;

// STEREO_THREADS when it is a positive integer (at most kMaxWorkers), else
// the machine's hardware threads.
int WorkerThreads();

// Threads kept for the life of the module: starting a dozen threads at every
// call costs about as much as a small call's work. Run hands task(1) ..
// task(n - 1) to workers, runs task(0) itself and returns when all are done.
// Fewer workers take part when the system gives no more threads, so tasks
// must share their work (through a counter), never count on their number.
// A task must not throw.
class WorkerPool {
 public:
  static WorkerPool& Instance();
  void Run(int n, const std::function<void(int)>& task);
  ~WorkerPool();

 private:
  WorkerPool() = default;
  void Loop(int index, long seen);

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* task_ = nullptr;
  int taking_ = 0;     // workers 1 .. taking_ take part in this round
  int remaining_ = 0;  // of them, not yet done
  long round_ = 0;
  bool stop_ = false;
};

}  // namespace host
