// What ostrivane-cli stops on: the signals the platform layer holds for it.
#include "common/platform/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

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

// Ending the watch, before it starts or while it waits, ends it at once without a stop signal,
// and a stop signal sent later is still taken.
TEST(StopSignals, AnEndedWaitReturnsAtOnceAndLaterSignalsStillCount) {
  using Clock = std::chrono::steady_clock;
  platform::HoldStopSignals();
  const auto longWait = std::chrono::minutes(2);

  platform::EndStopSignalWait();
  auto start = Clock::now();
  EXPECT_EQ(platform::WaitForStopSignal(longWait), 0);
  EXPECT_LT(Clock::now() - start, longWait / 2);

  std::thread ender([] {
    std::this_thread::sleep_for(milliseconds(50));
    platform::EndStopSignalWait();
  });
  start = Clock::now();
  EXPECT_EQ(platform::WaitForStopSignal(longWait), 0);
  EXPECT_LT(Clock::now() - start, longWait / 2);
  ender.join();

  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_EQ(platform::WaitForStopSignal(milliseconds(1000)), SIGTERM);
}

}  // namespace
