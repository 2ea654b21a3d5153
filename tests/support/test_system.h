#pragma once
// What a test may count on from the system it runs on. The Windows build's tests run under Wine,
// where the peer programs the Linux tests compare with (Info-ZIP's zip and unzip, Python) are
// not Windows programs; tests that need them are skipped there. What Windows lacks altogether
// (permission bits beyond read-only, links a test can make, pipes, names holding "|", "\" or a
// line break) is left out of its build with #ifndef _WIN32.
#include <gtest/gtest.h>

#ifdef _WIN32
inline constexpr bool kHavePeers = false;
#else
inline constexpr bool kHavePeers = true;
#endif

#define SKIP_WITHOUT_PEERS() \
  if (!kHavePeers) GTEST_SKIP() << "the peer programs (zip, unzip, python3) run on Linux"
