#pragma once
// The cap on the rate of all of a client's transfers together, for clients that take their
// bytes in pieces and can hold a transfer back between two pieces.
#include <algorithm>
#include <chrono>
#include <cstdint>

class RateCap {
 public:
  using Clock = std::chrono::steady_clock;

  // bytesPerSecond 0 or less: no cap.
  explicit RateCap(int64_t bytesPerSecond) : rate_(bytesPerSecond) {}

  bool Limits() const { return rate_ > 0; }
  // Whether the bytes taken so far have had their time, so a transfer may take its next piece.
  bool Allows(Clock::time_point now) const { return rate_ <= 0 || now >= freeAt_; }
  Clock::time_point FreeAt() const { return freeAt_; }

  // The line is busy for the bytes' time from when it was last free, or from now when it has
  // been idle: idle time is not saved up, or a pause would be followed by a burst above the cap.
  void Charge(int64_t bytes, Clock::time_point now) {
    if (rate_ <= 0) return;
    const std::chrono::duration<double> busy(static_cast<double>(bytes) /
                                             static_cast<double>(rate_));
    freeAt_ = std::max(freeAt_, now) + std::chrono::duration_cast<Clock::duration>(busy);
  }

  // How many bytes a transfer takes at once, never above most: under a cap about a tenth of a
  // second's worth, so the transfers in flight take turns and the line sees no long bursts.
  int64_t Piece(int64_t most) const {
    if (rate_ <= 0) return most;
    return std::min<int64_t>(most, std::max<int64_t>(rate_ / 10, 1024));
  }

 private:
  int64_t rate_;
  Clock::time_point freeAt_{};
};
