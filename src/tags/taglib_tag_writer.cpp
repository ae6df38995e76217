// The TagLib backend of the tag writer: the file is opened as a regular file (never waiting on a
// FIFO or device) for reading and writing, handed to the concrete TagLib class of its type over an
// EditStream, the edit is applied to its primary tag and TagLib saves into the stream; only then
// does the new file reach the disk, in place or as a whole (internal/saved_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "common/open_file.h"
#include "tags/internal/edit_stream.h"
#include "tags/internal/saved_file.h"
#include "tags/internal/tag_format.h"
#include "tags/internal/taglib_open.h"
#include "tags/tag_writer.h"

namespace vedided::tags {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// The regular file at `path`, opened for reading and writing: checked as a regular file first
// (without waiting), then opened again through its descriptor, so that both opens reach the same
// file. Fails with the system's text ("Not a regular file (FIFO)", "Permission denied", ...).
Result<fs::OpenFile> open_for_update(const std::filesystem::path& path) {
  fs::OpenOutcome checked = fs::open_regular_file(path);
  if (!checked.ok()) return Error{std::move(checked.error)};
  const std::string self = "/proc/self/fd/" + std::to_string(checked.file.fd());
  int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    // No /proc: the path again, taken only when it is still the file that was checked.
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat was {
    }, now{};
    if (fd >= 0 && (::fstat(checked.file.fd(), &was) != 0 || ::fstat(fd, &now) != 0 ||
                    was.st_dev != now.st_dev || was.st_ino != now.st_ino)) {
      ::close(fd);
      return Error{"the file changed while it was opened"};
    }
  }
  if (fd < 0) return Error{errno_text(errno)};
  return fs::OpenFile(fd, checked.file.size());
}

}  // namespace

Status TaglibTagWriter::write(const TagEdit& edit, FileType type,
                              const std::filesystem::path& path) {
  Result<fs::OpenFile> file = open_for_update(path);
  if (!file) return std::move(file).take_error();
  const uint64_t size = file->size();
  auto owned = std::make_unique<internal::EditStream>(path.string(), file->release(), size);
  internal::EditStream& stream = *owned;
  auto opened = internal::open_taglib_file_for_writing(type, std::move(owned));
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
  Result<internal::SaveRoute> saved = internal::commit_edited_file(stream, path, env_);
  if (!saved) return std::move(saved).take_error();
  return ok_status();
}

TagWriteBackend& taglib_tag_writer() {
  static TaglibTagWriter writer;
  return writer;
}

}  // namespace vedided::tags
