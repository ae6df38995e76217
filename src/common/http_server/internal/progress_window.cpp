#include "common/http_server/internal/progress_window.h"

#include <algorithm>

namespace vedided::http_server {

void ProgressWindow::restart(Clock::time_point now, uint64_t total) {
  samples_[0] = Sample{now, total};
  newest_ = 0;
  count_ = 1;
  start_ = now;
  start_total_ = total;
  last_total_ = total;
  moved_ = false;
}

void ProgressWindow::note(Clock::time_point now, uint64_t total) {
  if (total > last_total_) {
    last_total_ = total;
    last_moved_ = now;
    moved_ = true;
  }
  if (count_ > 0 && now - sample(0).at < window_ / 4) return;
  newest_ = (newest_ + 1) % kSamples;
  samples_[newest_] = Sample{now, last_total_};
  count_ = std::min(count_ + 1, kSamples);
}

uint64_t ProgressWindow::over_window(Clock::time_point now, uint64_t total) const {
  if (window_.count() <= 0) return 0;
  // Bytes not yet noted moved now, as far as anyone can tell.
  const bool recent = total > last_total_ || (moved_ && now - last_moved_ < window_);
  if (!recent) return 0;
  if (now - start_ < window_) {
    const auto elapsed = std::max<Clock::duration>(now - start_, window_ / 4);
    const double scale = std::chrono::duration<double>(window_) / elapsed;
    return static_cast<uint64_t>(static_cast<double>(total - start_total_) * scale);
  }
  // The newest sample at least a window old: with samples a quarter window apart at least, the
  // oldest of five kept is always one.
  uint64_t base = start_total_;
  for (size_t age = 0; age < count_; ++age) {
    if (now - sample(age).at >= window_) {
      base = sample(age).total;
      break;
    }
  }
  return total - std::min(base, total);
}

}  // namespace vedided::http_server
