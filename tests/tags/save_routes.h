// The edits the page makes of one file (a title, an artist and album, a cover) and the two routes a
// save takes (a whole new file renamed over the old one; the new bytes written into the file
// itself where its folder takes no new file), for tests that hold a shape of file against every
// edit on both routes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tag_fixture.h"
#include "tags/file_type.h"
#include "tags/tag_writer.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags::testing {

struct PageEdit {
  const char* name;
  TagEdit edit;
};

inline std::vector<PageEdit> page_edits() {
  TagEdit artist_album;
  artist_album.insert_text(ItemKey::kTrackArtist, "New artist");
  artist_album.insert_text(ItemKey::kAlbumTitle, "New album");
  return {{"a title", title_edit("New title")},
          {"artist and album", artist_album},
          {"a cover", png_cover_edit(2004)}};
}

inline constexpr bool kIntoTheFile = true;

// Puts `bytes` as `file_name` in a folder of a test folder and saves `edit` into it on the given
// route, then hands the save's outcome and the file's path to `check` (which runs as an ordinary
// user on the route into the file). "" when it ran, else why the route into the file could not
// be taken (for the caller's test_support::SkippedRows).
inline std::string save_on_route(
    bool into_the_file, const std::string& file_name, const std::string& bytes, FileType type,
    const TagEdit& edit,
    const std::function<void(const Status&, const std::filesystem::path&)>& check) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / "lib";
  const std::filesystem::path track = folder / file_name;
  test_support::put(track, bytes);
  auto run = [&] {
    const Status saved = save_tag_to_file(edit, type, folder, track, taglib_tag_writer());
    // No temporary is left behind, whatever the outcome.
    EXPECT_EQ(test_support::names_in(folder), std::vector<std::string>{file_name});
    check(saved, track);
  };
  if (!into_the_file) {
    run();
    return "";
  }
  return with_folder_refusing_new_files(dir.path(), folder, run);
}

// The new bytes of `bytes`, saved as `file_name` with `edit` on the whole-file route; the route
// into the file must save too and leave the same bytes. Nothing (the failure recorded) when a
// route refused the save (a difference is recorded as a failure). When the route into the file
// cannot be taken here, `row` is noted in `skipped` with why.
inline std::optional<std::string> saved_on_both_routes(test_support::SkippedRows& skipped,
                                                       std::string_view row,
                                                       const std::string& file_name,
                                                       const std::string& bytes, FileType type,
                                                       const TagEdit& edit) {
  std::optional<std::string> whole;
  save_on_route(false, file_name, bytes, type, edit,
                [&](const Status& saved, const std::filesystem::path& track) {
                  ASSERT_TRUE(saved.ok()) << "whole file: " << saved.error();
                  whole = test_support::slurp(track);
                });
  if (!whole) return std::nullopt;
  auto same_as_whole = [&](const Status& saved, const std::filesystem::path& track) {
    ASSERT_TRUE(saved.ok()) << "into the file: " << saved.error();
    EXPECT_TRUE(test_support::slurp(track) == *whole) << "the routes saved different bytes";
  };
  skipped.note(row, save_on_route(kIntoTheFile, file_name, bytes, type, edit, same_as_whole));
  return whole;
}

// The save of every page edit on both routes refused with `refusal` (the save's whole text
// starts with it) and the file left byte for byte as it was. When the route into the file cannot
// be taken here, `row` is noted in `skipped` with why, and the whole-file route still runs.
inline void expect_refused_untouched(test_support::SkippedRows& skipped, std::string_view row,
                                     const std::string& file_name, const std::string& bytes,
                                     FileType type, const std::string& refusal) {
  auto refused = [&](const Status& saved, const std::filesystem::path& track) {
    ASSERT_FALSE(saved.ok()) << "saved";
    EXPECT_EQ(saved.error().rfind("save tag failed: " + refusal, 0), 0u) << saved.error();
    EXPECT_TRUE(test_support::slurp(track) == bytes) << "the refused file changed";
  };
  for (const PageEdit& e : page_edits()) {
    for (const bool into : {false, kIntoTheFile}) {
      SCOPED_TRACE(std::string(e.name) + (into ? ", into the file" : ", whole file"));
      skipped.note(row, save_on_route(into, file_name, bytes, type, e.edit, refused));
    }
  }
}

}  // namespace vedided::tags::testing
