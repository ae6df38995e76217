// The TagLib backend of the tag writer: the file is opened here for reading and writing (never
// blocking on a FIFO or device), handed to the concrete TagLib class of its type, the edit is
// applied to its primary tag and the file is saved in place, then fsynced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tags/internal/tag_format.h"
#include "tags/internal/taglib_open.h"
#include "tags/tag_writer.h"

namespace vedided::tags {
namespace {

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text(int err) { return std::strerror(err); }

Status write_with_taglib(const TagEdit& edit, FileType type, const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    return make_error(S_ISREG(st.st_mode) ? errno_text(err) : "not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // TagLib's stream closes the descriptor it is given; a second one stays for the fsync.
  FdCloser sync_fd(::dup(fd));
  if (sync_fd.get() < 0) {
    int err = errno;
    ::close(fd);
    return make_error(errno_text(err));
  }
  {
    auto opened = internal::open_taglib_file_for_writing(type, fd);
    if (!opened.ok()) return std::move(opened).take_error();
    internal::FoundTag primary = internal::primary_taglib_tag_for_writing(*opened);
    const internal::TagFormat& format = internal::tag_format(primary.type);
    if (!primary.tag || !format.apply) return make_error("the file cannot hold a tag");
    for (const TagEdit::Change& change : edit.changes()) {
      format.apply(primary.tag, change.key, change.text);
    }
    if (edit.front_cover()) {
      if (!format.put_front_cover) return make_error("the file's tag cannot hold a picture");
      format.put_front_cover(opened->file.get(), primary.tag, *edit.front_cover());
    }
    if (!internal::save_primary_tag(*opened)) {
      return make_error("could not write the tag into the file");
    }
  }  // TagLib flushes and closes its stream here
  if (::fsync(sync_fd.get()) != 0) return make_error("fsync failed: " + errno_text(errno));
  return ok_status();
}

class TaglibTagWriter final : public TagWriteBackend {
 public:
  Status write(const TagEdit& edit, FileType type, const std::filesystem::path& path) override {
    return write_with_taglib(edit, type, path);
  }
};

}  // namespace

TagWriteBackend& taglib_tag_writer() {
  static TaglibTagWriter writer;
  return writer;
}

}  // namespace vedided::tags
