// Captures the diagnostic lines of the log sink for the life of the object, from any thread, and
// restores the previous destination afterwards.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log.h"

namespace vedided::test_support {

class LogCapture {
 public:
  LogCapture() {
    previous_ = log::set_destination([this](log::Stream stream, std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(stream, std::string(line));
    });
  }
  ~LogCapture() { log::set_destination(std::move(previous_)); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines written so far, in order, whatever their stream.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : lines_) out.push_back(entry.second);
    return out;
  }
  std::vector<std::pair<log::Stream, std::string>> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<log::Stream, std::string>> lines_;
  log::Destination previous_;
};

}  // namespace vedided::test_support
