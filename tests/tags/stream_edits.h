// What the audio check tests do to a file and its new file: the system's file system counting
// the bytes read through it, and edits of an EditStream's new file (bytes put in, written over).
#pragma once

#include <cstdint>
#include <string>

#include "common/fs_env.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::testing {

// The system's file system, adding up the bytes read through it.
class CountingEnv final : public fs::ForwardingEnv {
 public:
  CountingEnv() : ForwardingEnv(fs::system_env()) {}
  int read_at(int fd, char* out, std::size_t size, off_t offset, std::size_t& got) override {
    const int err = ForwardingEnv::read_at(fd, out, size, offset, got);
    if (err == 0) read_ += got;
    return err;
  }
  uint64_t bytes_read() const { return read_; }

 private:
  uint64_t read_ = 0;
};

// `bytes` in place of `replaced` bytes of the new file from `at`.
inline void insert(internal::EditStream& s, const std::string& bytes, uint64_t at,
                   uint64_t replaced) {
  s.insert(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())),
           static_cast<unsigned long>(at), static_cast<unsigned long>(replaced));
}

// `bytes` over the new file's bytes from `at`.
inline void overwrite(internal::EditStream& s, uint64_t at, const std::string& bytes) {
  s.seek(static_cast<long>(at));
  s.writeBlock(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
}

// The byte at `at` of the file, changed.
inline std::string flipped(const std::string& file, uint64_t at) {
  return std::string(1, static_cast<char>(file[at] ^ 0x01));
}

}  // namespace vedided::tags::testing
