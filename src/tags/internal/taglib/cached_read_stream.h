// Internal to the tags module (TagLib types): a read-only TagLib stream over a file descriptor that
// serves reads from a few cached 64 KiB blocks. TagLib's readers seek and read in small steps
// around a file's head and tail; served from the cache each step costs no system call.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/fs_env.h"

namespace vedided::tags::internal {

class CachedReadStream final : public TagLib::IOStream {
 public:
  // Opens `path` as a regular file of the system's file system without waiting on a FIFO or
  // device, and reads it there. Check isOpen() afterwards; open_error() tells why it failed.
  explicit CachedReadStream(std::string path);
  // Reads the open regular file `fd` of `size` bytes (the descriptor is taken over) in blocks of
  // `block_size` bytes, every read through `env` (which must outlive the stream).
  CachedReadStream(std::string path, int fd, uint64_t size, fs::FsEnv& env,
                   uint64_t block_size = kBlockSize);

  // The block of a scan's reads; reads longer than two blocks (pictures, audio) bypass the cache.
  static constexpr uint64_t kBlockSize = 64 * 1024;
  ~CachedReadStream() override;
  CachedReadStream(const CachedReadStream&) = delete;
  CachedReadStream& operator=(const CachedReadStream&) = delete;

  const std::string& open_error() const { return open_error_; }
  int fd() const { return fd_; }
  // Exactly `length` bytes from `offset`, past the cache: 0, or errno (EIO when the file ends
  // first).
  int read_exact(char* out, size_t length, uint64_t offset) const;
  // The first failure of a read that the tag library asked for (readBlock), 0 while none: such a
  // read ends short, as at the end of the file, which a parser cannot tell from a shorter file.
  int read_error() const { return read_error_; }
  // Bytes that the tag library's reads (readBlock) see in place of the file's own from `offset` on;
  // the file is not changed.
  void overlay(uint64_t offset, std::string bytes);

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(size_); }
  void truncate(long) override {}

 private:
  struct Block {
    uint64_t index = 0;
    uint64_t last_use = 0;
    std::vector<char> data;  // shorter than a block only at the end of the file
  };
  const Block* block(uint64_t index);
  // The overlay put over `out`, the bytes read from `start`.
  void apply_overlay(TagLib::ByteVector& out, uint64_t start) const;

  std::string path_;
  fs::FsEnv* env_;
  uint64_t block_size_ = kBlockSize;
  int read_error_ = 0;
  int fd_ = -1;
  std::string open_error_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t clock_ = 0;
  std::vector<Block> blocks_;
  std::vector<std::pair<uint64_t, std::string>> overlays_;
};

}  // namespace vedided::tags::internal
