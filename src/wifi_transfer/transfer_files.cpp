/*
 * Answers downloads and uploads through folder descriptors. A download is resolved beneath the
 * root, then reopened from the descriptor that was found. An upload runs through begin, append for
 * each piece, and handle_upload once no more bytes are to come. A failure to buffer stays in the
 * UploadBody, so handle_upload can still check the path first (400) before answering it as a
 * failed write (500). There the target is resolved, compared with what stands at it, and replaced
 * only if the two differ.
 */
#include "wifi_transfer/transfer_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string shown(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

using Fd = UniqueFd;

// Whether the files behind two descriptors hold the same bytes (sizes compared first).
Result<bool> same_content(int a, int b, fs::FsEnv& env) {
  struct stat sa, sb;
  if (const int err = env.stat_at(a, "", sa, AT_EMPTY_PATH); err != 0) return errno_error(err);
  if (const int err = env.stat_at(b, "", sb, AT_EMPTY_PATH); err != 0) return errno_error(err);
  // Only `b` needs the check, `a` being the upload's own temporary. A folder or FIFO becomes an
  // error here, which sends handle_upload on to its write step.
  if (!S_ISREG(sb.st_mode)) return errno_error(S_ISDIR(sb.st_mode) ? EISDIR : EINVAL);
  if (sa.st_size != sb.st_size) return false;
  std::vector<char> x(1 << 20), y(1 << 20);
  // With full reads, two 3 MiB files take three passes, at offsets 0, 1 MiB and 2 MiB. Two empty
  // files skip the loop and count as equal.
  for (off_t offset = 0; offset < sa.st_size;) {
    std::size_t n = 0, m = 0;
    if (const int err = env.read_at(a, x.data(), x.size(), offset, n); err != 0)
      return errno_error(err);
    if (const int err = env.read_at(b, y.data(), y.size(), offset, m); err != 0)
      return errno_error(err);
    // Unequal read lengths, as when one file shrinks meanwhile, count as a difference; at worst
    // that costs a rewrite.
    if (n != m) return false;
    if (n == 0) break;
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
    offset += static_cast<off_t>(n);
  }
  return true;
}

TextReply write_failed(const stdfs::path& target, const std::string& cause) {
  log_line("[Vedided] ❌ 文件写入失败: " + shown(target) + ", 错误: " + cause);
  return {500, cause};
}

// The file that stands at the target, open for the comparison; -1 with `err` when it cannot be.
Fd open_existing(const WriteTarget& target, int& err, fs::FsEnv& env) {
  int fd = -1;
  // An empty name means the target is the folder itself, so "." is opened. Otherwise O_NONBLOCK
  // keeps a FIFO without a writer from hanging the open, and O_NOFOLLOW makes a link at the name
  // fail instead of being compared through.
  err = target.name.empty()
            ? env.open_at(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd)
            : env.open_at(target.folder.get(), target.name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0, fd);
  return Fd(fd);
}

}  // namespace

std::variant<fs::OpenFile, TextReply> open_download(const stdfs::path& root,
                                                    const std::string& path, fs::FsEnv& env) {
  Result<UniqueFd> found = resolve_read_target(root, path, env);
  // A missing file also ends here, as a 400; 404 is left for something found that cannot be opened
  // as a regular file.
  if (!found) return TextReply{400, found.error()};
  // What is sent is what was found, opened again through its descriptor, never by name.
  fs::OpenOutcome opened = fs::open_found_regular(found->get(), env);
  if (!opened.ok()) return TextReply{404, std::move(opened.error)};
  return std::move(opened.file);
}

std::unique_ptr<UploadBody> UploadBody::begin(const stdfs::path& root, fs::FsEnv& env) {
  std::unique_ptr<UploadBody> body(new UploadBody());
  fs::BeneathOutcome folder = fs::open_root_folder(root, env);
  if (!folder.ok()) {
    // The caller still gets a body, never null; each append then returns this error.
    body->failed_ = errno_error(folder.err);
    return body;
  }
  Result<fs::TempFile> file = fs::TempFile::create(folder.fd.get(), env);
  if (file) {
    body->file_.emplace(std::move(*file));
  } else {
    body->failed_ = std::move(file).take_error();
  }
  return body;
}

Status UploadBody::append(const char* data, std::size_t size) {
  // Counted before the store is tried, so size() includes bytes that were lost.
  size_ += size;
  if (!file_) return failed_;
  return file_->write(std::string_view(data, size));
}

TextReply handle_upload(const stdfs::path& root, const std::string& path, UploadBody& body,
                        fs::FsEnv& env) {
  log_line("[Vedided] ========== handle_upload 开始 ==========");
  log_line("[Vedided] 接收到的路径: " + path);
  log_line("[Vedided] 曲库根目录: " + shown(root));
  log_line("[Vedided] 文件大小: " + std::to_string(body.size()) + " bytes");

  Result<WriteTarget> resolved = resolve_write_target(root, path, env);
  if (!resolved) {
    log_line("[Vedided] ❌ resolve_write_target 失败: " + resolved.error());
    return {400, resolved.error()};
  }
  const WriteTarget& target = *resolved;
  log_line("[Vedided] 目标文件路径: " + shown(target.path));

  struct stat st;
  // Flags of 0 follow a link: a dangling one counts as absent, a live one as existing, though
  // open_existing then refuses it. Both go on to the write step.
  const bool exists =
      target.name.empty() || env.stat_at(target.folder.get(), target.name.c_str(), st, 0) == 0;
  log_line(std::string("[Vedided] 文件是否存在: ") + (exists ? "true" : "false"));
  if (!exists) {
    log_line("[Vedided] 文件不存在，需要写入");
  } else if (body.status().ok()) {
    // A body that could not be stored whole cannot be compared: it is the failed write below.
    int err = 0;
    const Fd existing = open_existing(target, err, env);
    Result<bool> same = existing.get() >= 0 ? same_content(body.file().fd(), existing.get(), env)
                                            : Result<bool>(errno_error(err));
    // A failed comparison is only logged, since the write can still succeed.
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
  // Must come before body.file() is used below: without a temporary there is nothing to
  // dereference.
  if (!body.status()) return write_failed(target.path, body.status().error());
  if (target.name.empty()) return write_failed(target.path, std::strerror(EISDIR));
  // Whatever the existence test said, a file standing there gives the new one its attributes.
  if (Status kept = body.file().keep_attributes_at(target.folder.get(), target.name); !kept)
    return write_failed(target.path, kept.error());
  // Comes last because it makes the new file visible at its name, by then with its attributes set.
  Status placed = body.file().commit(target.folder.get(), target.name, fs::Naming::kReplace);
  if (!placed) return write_failed(target.path, placed.error());
  log_line("[Vedided] ✅ 文件写入成功: " + shown(target.path));
  log_line("[Vedided] ========== handle_upload 结束 ==========");
  return {200, "OK"};
}

}  // namespace vedided::wifi
