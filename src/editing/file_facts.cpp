#include "editing/file_facts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vedided::editing {

Result<FileFacts> read_file_facts(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{std::strerror(errno)};
  FileFacts facts;
  facts.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) {
    facts.modified_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
  }
  return facts;
}

}  // namespace vedided::editing
