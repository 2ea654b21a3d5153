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

}  // namespace
