// The waits our threads end on a stop request (the pass's, a download's, the console's watch):
// with the standard library as this program is built, each such wait returns, every time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

// The waiter wakes and drops its stop callback while the stopping thread may still be running
// it: a narrow race, so it is run many times. A lost wake-up hangs the test.
TEST(StopWait, AWaitEndedByAStopRequestAlwaysReturns) {
  int returned = 0;
  for (int round = 0; round < 300; ++round) {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool woke = false;
    {
      std::jthread waiter([&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        woke = !changed.wait(lock, stop, [] { return false; });
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }  // the stop request and the join
    if (woke) ++returned;
  }
  EXPECT_EQ(returned, 300);
}

}  // namespace
