#include "wifi_transfer/transfer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "wifi_transfer/sync_paths.h"
#include "wifi_transfer/wifi_log.h"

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

// A new file beside `target`, created exclusively under a name of its own.
Result<std::pair<int, stdfs::path>> create_temporary(const stdfs::path& target) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    stdfs::path temp = target.parent_path() /
                       ("." + target.filename().string() + ".upload-" + std::to_string(::getpid()) +
                        "-" + std::to_string(counter.fetch_add(1)));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return std::make_pair(fd, temp);
    if (errno != EEXIST) return Error{errno_text()};
  }
  return Error{std::strerror(EEXIST)};
}

TextReply write_failed(const stdfs::path& target, const std::string& cause) {
  log_line("[Vedided] ❌ 文件写入失败: " + shown(target) + ", 错误: " + cause);
  return {500, cause};
}

}  // namespace

DownloadFile::~DownloadFile() {
  if (fd_ >= 0) ::close(fd_);
}

long DownloadFile::read_at(char* buffer, std::size_t size, std::uint64_t offset) const {
  while (true) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

std::variant<DownloadFile, TextReply> open_download(const stdfs::path& root,
                                                    const std::string& path) {
  Result<stdfs::path> resolved = resolve_sync_path(root.string(), path, false);
  if (!resolved) return TextReply{400, resolved.error()};
  // Opened first and checked after: what is sent is what was opened, whatever a swapped link
  // pointed at when the path was resolved.
  Fd fd(::open(resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return TextReply{404, errno_text()};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return TextReply{404, errno_text()};
  if (!S_ISREG(st.st_mode))
    return TextReply{404, std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
  std::error_code ec;
  const stdfs::path opened = stdfs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
  const stdfs::path canonical_root = stdfs::canonical(root, ec);
  if (ec || !fs::is_under_root(opened, canonical_root))
    return TextReply{400, "path escape blocked"};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return DownloadFile(fd.release(), static_cast<std::uint64_t>(st.st_size));
}

TextReply handle_upload(const stdfs::path& root, const std::string& path,
                        std::optional<std::uint64_t> declared_length, const BodyReader& read_body,
                        std::uint64_t limit) {
  log_line("[Vedided] ========== handle_upload 开始 ==========");
  log_line("[Vedided] 接收到的路径: " + path);
  log_line("[Vedided] 曲库根目录: " + shown(root));
  if (declared_length)
    log_line("[Vedided] 文件大小: " + std::to_string(*declared_length) + " bytes");

  Result<stdfs::path> resolved = resolve_sync_path(root.string(), path, true);
  if (!resolved) {
    log_line("[Vedided] ❌ resolve_sync_path 失败: " + resolved.error());
    return {400, resolved.error()};
  }
  const stdfs::path& target = *resolved;
  log_line("[Vedided] 目标文件路径: " + shown(target));

  // The body goes to a temporary file in the target's folder, never into the target itself.
  Result<std::pair<int, stdfs::path>> temp = create_temporary(target);
  if (!temp) return write_failed(target, temp.error());
  Fd out(temp->first);
  const stdfs::path temp_path = temp->second;
  struct RemoveTemp {
    const stdfs::path& path;
    bool keep = false;
    ~RemoveTemp() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove_temp{temp_path};

  std::uint64_t received = 0;
  bool too_long = false;
  std::string write_error;
  std::string cause;
  const bool whole = read_body(
      [&](const char* data, std::size_t size) {
        received += size;
        if (received > limit) {
          too_long = true;
          return false;
        }
        if (!write_all(out.get(), data, size)) {
          write_error = errno_text();
          return false;
        }
        return true;
      },
      cause);
  if (too_long) return {413, std::string(kBufferFailed) + "length limit exceeded"};
  if (!write_error.empty()) return write_failed(target, write_error);
  if (!whole) return {400, std::string(kBufferFailed) + cause};
  if (!declared_length) log_line("[Vedided] 文件大小: " + std::to_string(received) + " bytes");

  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  log_line(std::string("[Vedided] 文件是否存在: ") + (exists ? "true" : "false"));
  if (!exists) {
    log_line("[Vedided] 文件不存在，需要写入");
  } else {
    Fd existing(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    Fd written(::open(temp_path.c_str(), O_RDONLY | O_CLOEXEC));
    Result<bool> same = existing.get() < 0 || written.get() < 0
                            ? Result<bool>(Error{errno_text()})
                            : same_content(written.get(), existing.get());
    if (!same) {
      log_line("[Vedided] 读取现有文件失败: " + same.error() + ", 尝试写入");
    } else if (*same) {
      log_line("[Vedided] 文件已存在且内容相同，跳过: " + shown(target));
      log_line("[Vedided] ========== handle_upload 结束 ==========");
      return {200, "OK"};
    } else {
      log_line("[Vedided] 文件已存在但内容不同，覆盖: " + shown(target));
    }
  }

  log_line("[Vedided] 开始写入文件...");
  if (::fsync(out.get()) != 0) return write_failed(target, errno_text());
  out.reset();
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return write_failed(target, errno_text());
  remove_temp.keep = true;
  log_line("[Vedided] ✅ 文件写入成功: " + shown(target));
  log_line("[Vedided] ========== handle_upload 结束 ==========");
  return {200, "OK"};
}

}  // namespace vedided::wifi
