// What ostrivane-cli stops on: the signals the platform layer holds for it.
#include "common/platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using std::chrono::milliseconds;

// A held signal waits for the one who asks, once, and nothing ends the process meanwhile.
TEST(StopSignals, AreHeldUntilTakenAndTakenOnce) {
  platform::HoldStopSignals();
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(0)), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(1000)), SIGTERM);
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(10)), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(1000)), SIGINT);
}

// A wake ends the wait with no stop, also one asked for before the wait began; it hides no stop
// signal that follows. Were the wake lost, the long wait would hold the test past its time-out.
TEST(StopSignals, AWakeEndsTheWaitWithoutAStop) {
  platform::HoldStopSignals();
  platform::WakeStopSignalWait();
  EXPECT_EQ(platform::WaitForStopSignal(std::chrono::hours(1)), 0);
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(10)), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  platform::WakeStopSignalWait();
  int first = platform::WaitForStopSignal(milliseconds(1000));
  int second = platform::WaitForStopSignal(milliseconds(1000));
  EXPECT_EQ(first + second, SIGTERM);
  EXPECT_EQ(first * second, 0);
}

}  // namespace
