#pragma once
// The slowest download the updater waits for.
#include <chrono>
#include <cstdint>

// A download that brings in less than bytesPerSecond on average over a whole window fails, as
// one that has stalled does: a server that trickles a few bytes a second would otherwise hold a
// pass for ever. Tests shorten the window.
struct TransferFloor {
  int64_t bytesPerSecond = 1024;
  std::chrono::milliseconds window{60000};
};
