#include "host/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Every index of a round runs exactly once, and Run returns only after the
// last of them has finished, as the round sizes grow and shrink, for rounds
// back to back (the workers still watching their slots) and rounds after a
// pause (the workers asleep).
TEST(WorkerPool, EveryTaskOnceAndDoneOnReturn) {
  host::WorkerPool& pool = host::WorkerPool::Instance();
  const int sizes[] = {1, 2, 15, 3, 40, 2, 1, 17, 40, 5};
  for (int round = 0; round < 300; ++round) {
    const int n = sizes[round % 10];
    if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> finished{0};
    pool.Run(n, [&](int k) {
      if (k == n - 1 && round % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      runs[k].fetch_add(1);
      finished.fetch_add(1);
    });
    ASSERT_EQ(finished.load(), n) << "round " << round;
    for (int k = 0; k < n; ++k) ASSERT_EQ(runs[k].load(), 1) << "round " << round << " task " << k;
  }
}

// A worker that finishes long after the caller (beyond its short spin) still
// wakes it.
TEST(WorkerPool, CallerWaitsForASlowWorker) {
  std::atomic<bool> slowDone{false};
  host::WorkerPool::Instance().Run(3, [&](int k) {
    if (k == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      slowDone = true;
    }
  });
  EXPECT_TRUE(slowDone.load());
}

}  // namespace
