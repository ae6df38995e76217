// Paths of the committed tag fixtures, a temporary folder for tests that write files, and the
// title edits the write tests make.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/fixtures_dir.h"
#include "test_support/unprivileged.h"

namespace vedided::tags::testing {

inline std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags" / name;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vedided-tags-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Copies a fixture into the folder under `name`.
  std::filesystem::path copy(const std::string& fixture_name, const std::string& name) const {
    auto to = path_ / name;
    std::filesystem::copy_file(fixture(fixture_name), to);
    return to;
  }

 private:
  std::filesystem::path path_;
};

// Runs `body` as an ordinary user while `folder` (inside the test's folder `dir`) refuses new
// files, so that a save there writes into the file itself; "" when it ran, else why it could not
// (for the caller's GTEST_SKIP). The folder takes new files again afterwards.
inline std::string with_folder_refusing_new_files(const std::filesystem::path& dir,
                                                  const std::filesystem::path& folder,
                                                  const std::function<void()>& body) {
  ::chmod(folder.c_str(), 0555);
  std::string skipped = test_support::as_unprivileged(dir, body);
  ::chmod(folder.c_str(), 0755);
  return skipped;
}

// An edit that sets the title.
inline TagEdit title_edit(const std::string& title) {
  TagEdit edit;
  edit.insert_text(ItemKey::kTrackTitle, title);
  return edit;
}

// An edit that sets a PNG front cover of `size` bytes.
inline TagEdit png_cover_edit(size_t size) {
  TagEdit edit;
  Picture picture;
  picture.type = kFrontCover;
  picture.mime = "image/png";
  picture.data = "\x89PNG" + std::string(size - 4, 'p');
  edit.replace_front_cover(std::move(picture));
  return edit;
}

// A title of the same length in bytes as the file's: the tag keeps its size.
inline TagEdit fitting_edit(const std::filesystem::path& file) {
  std::string title = read_track_tags(file).title.value_or("T");
  for (char& c : title) c = c == 'Q' ? 'R' : 'Q';
  return title_edit(title);
}

}  // namespace vedided::tags::testing
