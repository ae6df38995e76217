// How much a connection has moved lately: the bytes of a running total (body bytes read, reply
// bytes the peer took) over the last window, so that a peer trickling a byte now and then counts
// as moving little while one that takes a burst now and then counts as moving much. Samples of
// the total, at most one a quarter window, the last five kept. Serving thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vedided::http_server {

class ProgressWindow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressWindow(std::chrono::milliseconds window) : window_(window) {}

  // Counting begins anew at `now` with `total` moved so far: what came before no longer counts
  // (a transfer begins, or a wait of the server's own ends).
  void restart(Clock::time_point now, uint64_t total);
  // The running total as seen at `now` (it never falls).
  void note(Clock::time_point now, uint64_t total);
  // Bytes moved over the last window, as of `now` with `total` moved. Since a restart less than a
  // window ago, what moved since then scaled up to a whole window (taken as at least a quarter
  // window long). Zero when nothing moved within the window, and always with a zero window.
  uint64_t over_window(Clock::time_point now, uint64_t total) const;
  // When counting last began, and whether anything was noted moving since.
  Clock::time_point started() const { return start_; }
  bool moved_since_start() const { return moved_; }

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t total = 0;
  };
  static constexpr size_t kSamples = 5;

  const Sample& sample(size_t age) const { return samples_[(newest_ + kSamples - age) % kSamples]; }

  std::chrono::milliseconds window_;
  std::array<Sample, kSamples> samples_{};
  size_t newest_ = 0;  // index of the newest sample
  size_t count_ = 0;   // samples kept
  Clock::time_point start_{};
  uint64_t start_total_ = 0;
  uint64_t last_total_ = 0;
  Clock::time_point last_moved_{};
  bool moved_ = false;  // since the restart
};

}  // namespace vedided::http_server
