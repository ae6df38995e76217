/*
 * Carries out simple file operations and turns each failure into a text with the operation's
 * prefix. Writing creates the parent folder through ensure_dir first, and passes that error on
 * unchanged.
 */
#include "editing/file_commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/fs.h"
#include "common/text.h"

namespace vedided::editing {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

Status ensure_dir(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error{"create dir failed: " + ec.message()};
  return ok_status();
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

Status delete_file(const std::filesystem::path& path) {
  // Unlinking removes a link itself, not the file it points to.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ok_status();
  return Error{std::string("delete file failed: ") + std::strerror(errno)};
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  Result<std::string> bytes = fs::read_file(path);
  if (!bytes) return Error{"read file failed: " + bytes.error()};
  if (!text::is_valid_utf8(*bytes)) {
    return Error{"read file failed: stream did not contain valid UTF-8"};
  }
  return bytes;
}

Status write_text_file(const std::filesystem::path& path, std::string_view content,
                       fs::FsEnv& env) {
  // A bare name such as notes.txt has no parent, so there is no folder to create.
  if (path.has_parent_path()) {
    Status dir = ensure_dir(path.parent_path());
    if (!dir) return dir;
  }
  std::string bytes;
  bytes.reserve(kUtf8Bom.size() + content.size());
  // Content "hi" becomes five bytes. Text obtained from read_text_file may already begin with the
  // mark, and this adds another.
  bytes.append(kUtf8Bom).append(content);
  Status written = fs::atomic_write_file(path, bytes, env);
  if (!written) return Error{"write file failed: " + written.error()};
  return ok_status();
}

}  // namespace vedided::editing
