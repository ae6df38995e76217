/*
 * Reduces a stat result to size and modification time, by path or by open descriptor, through one
 * shared conversion.
 */
#include "editing/file_facts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vedided::editing {

namespace {

FileFacts facts_of(const struct stat& st) {
  FileFacts facts;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  // Negative seconds would wrap to a huge unsigned number. For 5 s and 1,999,999 ns the result is
  // 5001.
  if (st.st_mtim.tv_sec >= 0) {
    facts.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
  }
  return facts;
}

}  // namespace

Result<FileFacts> read_file_facts(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{std::strerror(errno)};
  return facts_of(st);
}

Result<FileFacts> read_file_facts_at(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{std::strerror(errno)};
  return facts_of(st);
}

}  // namespace vedided::editing
