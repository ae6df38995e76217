#include "wifi_transfer/transfer_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "wifi_transfer/sync_paths.h"
#include "wifi_transfer/wifi_log.h"
#include "wifi_transfer/write_target.h"

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text() { return std::strerror(errno); }

std::string shown(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

using Fd = UniqueFd;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the files behind two descriptors hold the same bytes (sizes compared first).
Result<bool> same_content(int a, int b) {
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return Error{errno_text()};
  if (!S_ISREG(sb.st_mode)) {
    errno = S_ISDIR(sb.st_mode) ? EISDIR : EINVAL;
    return Error{errno_text()};
  }
  if (sa.st_size != sb.st_size) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  for (off_t offset = 0; offset < sa.st_size;) {
    const ssize_t n = ::pread(a, x.data(), x.size(), offset);
    const ssize_t m = ::pread(b, y.data(), y.size(), offset);
    if (n < 0 || m < 0) return Error{errno_text()};
    if (n != m) return false;
    if (n == 0) break;
    if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
    offset += n;
  }
  return true;
}

constexpr std::string_view kTempPrefix = ".vedided-upload-";

// A short name of our own for a temporary file, whatever the length of the final name.
std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  return std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The writer's process id in a temporary's name, or 0 when the name is not one of ours.
pid_t temp_writer(std::string_view name) {
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return 0;
  name.remove_prefix(kTempPrefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

Error errno_error() { return Error{errno_text()}; }

TextReply write_failed(const stdfs::path& target, const std::string& cause) {
  log_line("[Vedided] ❌ 文件写入失败: " + shown(target) + ", 错误: " + cause);
  return {500, cause};
}

}  // namespace

std::variant<fs::OpenFile, TextReply> open_download(const stdfs::path& root,
                                                    const std::string& path) {
  Result<std::string> cleaned = clean_sync_path(path);
  if (!cleaned) return TextReply{400, cleaned.error()};
  // Everything is reached from the root folder opened as it was resolved when the service
  // started: a root swapped for a link since then is refused, never followed.
  fs::BeneathOutcome root_folder = fs::open_root_folder(root);
  if (!root_folder.ok()) return TextReply{400, "canonicalize root failed: " + root_folder.error()};
  Result<UniqueFd> found = find_sync_file(root_folder.fd.get(), root, *cleaned);
  if (!found) return TextReply{400, found.error()};
  // What is sent is what was found, opened again through its descriptor, never by name.
  fs::OpenOutcome opened = fs::open_found_regular(found->get());
  if (!opened.ok()) return TextReply{404, std::move(opened.error)};
  const int flags = ::fcntl(opened.file.fd(), F_GETFL);
  if (flags >= 0) (void)::fcntl(opened.file.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return std::move(opened.file);
}

Result<std::unique_ptr<UploadBody>> UploadBody::begin(const stdfs::path& root) {
  fs::BeneathOutcome folder = fs::open_root_folder(root);
  if (!folder.ok()) return Error{std::strerror(folder.err)};
  return begin_in(std::move(folder.fd));
}

Result<std::unique_ptr<UploadBody>> UploadBody::begin_in(UniqueFd folder) {
  std::unique_ptr<UploadBody> body(new UploadBody());
  body->folder_ = std::move(folder);
  int fd = ::openat(body->folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno_error();
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    std::string name = temp_name();
    fd = ::openat(body->folder_.get(), name.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
      body->temp_name_ = std::move(name);
    else if (errno != EEXIST)
      return errno_error();
  }
  if (fd < 0) return Error{std::strerror(EEXIST)};
  body->file_ = UniqueFd(fd);
  return body;
}

UploadBody::~UploadBody() {
  if (!temp_name_.empty()) ::unlinkat(folder_.get(), temp_name_.c_str(), 0);
}

Status UploadBody::append(const char* data, std::size_t size) {
  if (!write_all(file_.get(), data, size)) return errno_error();
  size_ += size;
  return ok_status();
}

Status UploadBody::place(int folder, const std::string& name, bool exists) {
  if (name.empty()) return Error{std::strerror(EISDIR)};
  if (!temp_name_.empty()) {
    if (::renameat(folder_.get(), temp_name_.c_str(), folder, name.c_str()) == 0) {
      temp_name_.clear();
      return ok_status();
    }
    if (errno == EXDEV) return place_copy(folder, name, exists);
    return errno_error();
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  if (!exists) {
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return ok_status();
    }
    if (errno == EXDEV) return place_copy(folder, name, exists);
    if (errno != EEXIST) return errno_error();
  }
  // Over an existing file: a short name first, then one rename over the old file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = temp_name();
    if (::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      if (errno == EXDEV) return place_copy(folder, name, exists);
      return errno_error();
    }
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return ok_status();
    const int err = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    return Error{std::strerror(err)};
  }
  return Error{std::strerror(EEXIST)};
}

// The target folder lies on another file system than the root: the bytes are copied into a
// temporary of that folder first.
Status UploadBody::place_copy(int folder, const std::string& name, bool exists) {
  const int dup = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return errno_error();
  Result<std::unique_ptr<UploadBody>> copy = begin_in(UniqueFd(dup));
  if (!copy) return std::move(copy).take_error();
  std::vector<char> buffer(1 << 20);
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(file_.get(), buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_error();
    if (n == 0) break;
    VEDIDED_RETURN_IF_ERROR((*copy)->append(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  if (::fsync((*copy)->fd()) != 0) return errno_error();
  return (*copy)->place(folder, name, exists);
}

void sweep_upload_leftovers(const stdfs::path& root) {
  fs::BeneathOutcome folder = fs::open_root_folder(root);
  if (!folder.ok()) return;
  std::error_code ec;
  for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t writer = temp_writer(name);
    if (writer <= 0 || writer == ::getpid()) continue;
    if (::kill(writer, 0) == 0 || errno == EPERM) continue;  // its writer still runs
    ::unlinkat(folder.fd.get(), name.c_str(), 0);
  }
}

TextReply handle_upload(const stdfs::path& root, const std::string& path, UploadBody& body) {
  log_line("[Vedided] ========== handle_upload 开始 ==========");
  log_line("[Vedided] 接收到的路径: " + path);
  log_line("[Vedided] 曲库根目录: " + shown(root));
  log_line("[Vedided] 文件大小: " + std::to_string(body.size()) + " bytes");

  fs::BeneathOutcome root_folder = fs::open_root_folder(root);
  Result<WriteTarget> resolved =
      root_folder.ok() ? resolve_write_target(root_folder.fd.get(), root, path)
                       : Result<WriteTarget>(Error{"canonicalize root failed: " +
                                                   std::string(std::strerror(root_folder.err))});
  if (!resolved) {
    log_line("[Vedided] ❌ resolve_sync_path 失败: " + resolved.error());
    return {400, resolved.error()};
  }
  const WriteTarget& target = *resolved;
  log_line("[Vedided] 目标文件路径: " + shown(target.path));

  struct stat st;
  const bool exists =
      target.name.empty() || ::fstatat(target.folder.get(), target.name.c_str(), &st, 0) == 0;
  log_line(std::string("[Vedided] 文件是否存在: ") + (exists ? "true" : "false"));
  if (!exists) {
    log_line("[Vedided] 文件不存在，需要写入");
  } else {
    Fd existing(target.name.empty()
                    ? ::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                    : ::openat(target.folder.get(), target.name.c_str(),
                               O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    Result<bool> same = existing.get() < 0 ? Result<bool>(Error{errno_text()})
                                           : same_content(body.fd(), existing.get());
    if (!same) {
      log_line("[Vedided] 读取现有文件失败: " + same.error() + ", 尝试写入");
    } else if (*same) {
      log_line("[Vedided] 文件已存在且内容相同，跳过: " + shown(target.path));
      log_line("[Vedided] ========== handle_upload 结束 ==========");
      return {200, "OK"};
    } else {
      log_line("[Vedided] 文件已存在但内容不同，覆盖: " + shown(target.path));
    }
  }

  log_line("[Vedided] 开始写入文件...");
  if (::fsync(body.fd()) != 0) return write_failed(target.path, errno_text());
  Status placed = body.place(target.folder.get(), target.name, exists);
  if (!placed) return write_failed(target.path, placed.error());
  log_line("[Vedided] ✅ 文件写入成功: " + shown(target.path));
  log_line("[Vedided] ========== handle_upload 结束 ==========");
  return {200, "OK"};
}

}  // namespace vedided::wifi
