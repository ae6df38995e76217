// Writing one typed value as JSON into a temporary file (fs::TempFile) piece by piece as the text
// is made, so a large store is never held in memory twice, once as records and once as text; the
// temporary's commit puts it in place atomically. One thread at a time per sink; failures stick in
// the temporary (its status).
#pragma once

#include <string_view>

#include "common/json/json.h"
#include "common/temp_file.h"

namespace vedided::json {

// Hands a writer's pieces to a temporary file (fs::TempFile); its first failure sticks in the file.
class TempFileSink final : public TextSink {
 public:
  explicit TempFileSink(fs::TempFile& file) : file_(file) {}
  void write(std::string_view bytes) override { (void)file_.write(bytes); }

 private:
  fs::TempFile& file_;
};

}  // namespace vedided::json
