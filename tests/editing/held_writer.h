// The system's tag writer, with `before` run once just before its first write: the moment between
// a command's own steps (its path check, its open of the root and of the track) and the save.
#pragma once

#include <filesystem>
#include <functional>
#include <utility>

#include "tags/tag_writer.h"

namespace vedided::editing::testing {

class HeldWriter final : public tags::TagWriteBackend {
 public:
  explicit HeldWriter(std::function<void()> before)
      : TagWriteBackend(fs::system_env()), before_(std::move(before)) {}
  Status write(const tags::TagEdit& edit, tags::FileType type, const tags::SaveRoot& root,
               const std::filesystem::path& path, tags::SavedTrack* saved) override {
    if (before_) std::exchange(before_, nullptr)();
    return tags::taglib_tag_writer().write(edit, type, root, path, saved);
  }

 private:
  std::function<void()> before_;
};

}  // namespace vedided::editing::testing
