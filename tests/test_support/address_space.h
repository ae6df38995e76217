// Caps the process's address space (the soft RLIMIT_AS) at what it maps now plus `room` bytes while
// the object lives, so that a large allocation fails at once with ENOMEM instead of taking the
// memory: a test sees whether a read refused a large file before taking memory for it, and a read
// that would take it cannot load the machine. The limit found is restored on destruction. The
// test's own thread, with no other thread of the test allocating meanwhile.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace vedided::test_support {

class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::size_t room) {
    if (::getrlimit(RLIMIT_AS, &saved_) != 0) return;
    const std::size_t mapped = mapped_bytes();
    if (mapped == 0) return;
    rlimit capped = saved_;
    capped.rlim_cur = mapped + room;
    if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < capped.rlim_cur) return;
    held_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() {
    if (held_) ::setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  // False when the cap could not be set (the test should not go on without it).
  bool held() const { return held_; }

 private:
  // The process's mapped bytes now (VmSize), 0 when they cannot be read.
  static std::size_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "VmSize:") {
        std::size_t kib = 0;
        status >> kib;
        return kib * 1024;
      }
      std::getline(status, key);
    }
    return 0;
  }

  rlimit saved_{};
  bool held_ = false;
};

}  // namespace vedided::test_support
