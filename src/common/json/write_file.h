// Writing one typed value as a whole JSON file: the file is replaced atomically (a temporary file
// in the same folder, fsynced, renamed over it; fs::AtomicFileWriter), and the text goes to the
// temporary file piece by piece as it is made, so a large store is never held in memory twice,
// once as records and once as text. Any thread; the folder must exist. Failures are the system's
// cause, with no prefix.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/fs.h"
#include "common/json/json.h"
#include "common/result.h"

namespace vedided::json {

// Hands a writer's pieces to an atomic file writer.
class FileSink final : public TextSink {
 public:
  explicit FileSink(fs::AtomicFileWriter& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }

 private:
  fs::AtomicFileWriter& file_;
};

// Hands a writer's pieces to a temporary file (fs::TempFile); its first failure sticks in the file.
class TempFileSink final : public TextSink {
 public:
  explicit TempFileSink(fs::TempFile& file) : file_(file) {}
  void write(std::string_view bytes) override { (void)file_.write(bytes); }

 private:
  fs::TempFile& file_;
};

template <class T>
Status write_file(const std::filesystem::path& path, const T& value,
                  Layout layout = Layout::kCompact, fs::FsEnv& env = fs::system_env()) {
  fs::AtomicFileWriter file(path, env);
  if (file.status().ok()) {
    FileSink sink(file);
    write_to(sink, value, layout);
  }
  return file.commit();
}

}  // namespace vedided::json
