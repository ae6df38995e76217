// File-system helpers shared by every subsystem: canonical paths, the "is under root" test,
// whole-file reads, atomic whole-file writes of a path and renames that never replace (through an
// FsEnv, fs_env.h). Thread-safe; failures come back as Result errors whose text is the system's
// cause (no operation prefix).
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs_env.h"
#include "common/open_file.h"
#include "common/result.h"
#include "common/temp_file.h"
#include "common/unique_fd.h"

namespace vedided::fs {

// The absolute path with every symlink, "." and ".." resolved; the path must exist.
Result<Path> canonical_path(const Path& path);

// True when `path` equals `root` or lies below it, compared component by component
// ("/music2" is not under "/music"). Both should be canonical.
bool is_under_root(const Path& path, const Path& root);

// The whole of a regular file (a FIFO, device or directory is refused without waiting on it);
// a file of more than `max_bytes` fails with "File too large".
Result<std::string> read_file(const Path& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// A whole file in memory of its own, followed by one NUL byte that is not part of it (parsers that
// stop at a NUL may run over it). Large files get a mapping of their own, advised for huge pages
// and populated in one step: on some virtual machines the first touch of each small page is costly.
// Move-only; any thread.
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(FileBuffer&& other) noexcept;
  FileBuffer& operator=(FileBuffer&& other) noexcept;

  const char* data() const { return data_ == nullptr ? "" : data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data(), size_); }

 private:
  friend Result<FileBuffer> read_file_buffer(OpenFile file, FsEnv& env, std::size_t max_bytes);
  bool reserve(std::size_t capacity);  // room for `capacity` bytes and the NUL, contents kept
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes that fit before the NUL
  std::size_t mapped_ = 0;    // length of the mapping holding data_
};

// The whole of a regular file of the system's file system, read once into a FileBuffer (for large
// stores; read_file gives a std::string), with the bound of the form below.
Result<FileBuffer> read_file_buffer(const Path& path, std::size_t max_bytes);
// The same from a regular file already open (taken over and closed), read from its start, every
// read through `env`. A file of more than `max_bytes` fails with "File too large" (EFBIG): one
// that is larger when opened before any memory is taken for it, one that grows past the bound
// while it is read as soon as it does.
Result<FileBuffer> read_file_buffer(OpenFile file, FsEnv& env, std::size_t max_bytes);

// A whole-file replacement of the file at a path (the stores in the data folder), written in
// pieces for texts too large to build whole in memory: a thin layer over fs::TempFile
// (temp_file.h). The path's final target is resolved first (when the path is a symlink, the
// link's final target is replaced in its own folder and the link stays; a target that does not
// exist yet is made), its folder is opened, and the bytes go to a temporary there; commit() fsyncs
// it and renames it over the target, so readers see the old or the new file, never a torn one.
// The new file keeps the old one's owner or group, permission bits, extended attributes and inode
// flags, but is a new inode: other hard links keep the old content. The first failure sticks:
// later writes do nothing and commit() returns it. A writer destroyed without a successful commit
// leaves nothing behind. The folder must exist. One thread at a time per writer.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(Path path, FsEnv& env);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Appends `bytes` to the temporary file.
  void write(std::string_view bytes);
  // The first failure so far (ok while none).
  const Status& status() const { return status_; }
  // Completes the replacement; on any failure the temporary file is removed and the target is left
  // as it was. Call once.
  Status commit();

 private:
  void fail(Error error);

  FsEnv& env_;
  UniqueFd folder_;               // the target's folder
  std::string name_;              // the target's name in it
  std::optional<TempFile> file_;  // while the write is open
  Status status_;
};

// Writes `bytes` through an AtomicFileWriter: the old or the new file, never a torn one.
Status atomic_write_file(const Path& path, std::string_view bytes, FsEnv& env);

// Renames `from` to `to`, failing with "File exists"-style text when `to` already exists.
Status rename_no_replace(const Path& from, const Path& to, FsEnv& env);

}  // namespace vedided::fs
