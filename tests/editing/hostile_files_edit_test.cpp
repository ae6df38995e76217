// The commands on files shaped to crash or stall a reader (tests/test_support/hostile_files.h):
// the metadata edit (with a rename) and the cover apply answer the refused save with the bound
// the file passes, the rename undone; the batch edit leaves the file out and edits the others;
// the cover read answers that there is none. No file is changed, and the process lives on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "editing/batch_metadata.h"
#include "editing/cover_art.h"
#include "editing/track_metadata.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "test_support/files.h"
#include "test_support/hostile_files.h"

namespace vedided::editing {
namespace {

namespace hostile = test_support::hostile;
namespace fsys = std::filesystem;

std::string fixture_bytes(const char* name) {
  return test_support::slurp(testing::tag_fixture(name));
}

// A PNG signature and a little more: an image the cover apply takes as given.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

using HostileFilesEdit = testing::TagEditLibrary;

TEST_F(HostileFilesEdit, EveryCommandRefusesThemUntouched) {
  const fsys::path ordinary = add("tagged.mp3", "A/ordinary.mp3");
  for (const hostile::Shape& shape : hostile::hostile_shapes()) {
    SCOPED_TRACE(shape.name);
    const fsys::path file = root() / "A" / shape.file_name;
    const std::string bytes = shape.make(fixture_bytes);
    test_support::put(file, bytes);
    const bool bound = tags::beyond_reader_bounds(shape.refusal);
    // A bound refuses the save before the tag library reads the file; the tag library's own
    // refusal of what it reads comes as the read's failure.
    const std::string refused = bound ? std::string(tags::kSaveTagFailed) : "read tag failed: ";

    TrackMetadataUpdate update;
    update.abs_path = file.string();
    update.title = "New title";
    update.file_name = "renamed";
    const Result<library::TrackV2> edited = update_track_metadata(state(), update);
    ASSERT_FALSE(edited.ok());
    EXPECT_EQ(edited.error().rfind(refused + std::string(shape.refusal), 0), 0u) << edited.error();
    EXPECT_TRUE(test_support::file_holds(file, bytes))
        << "the edit changed the file or left it renamed";
    EXPECT_FALSE(fsys::exists(file.parent_path() / ("renamed" + file.extension().string())));

    const Status covered =
        apply_cover_art(state(), file.string(), std::vector<std::uint8_t>(kPng.begin(), kPng.end()),
                        tags::taglib_tag_writer());
    ASSERT_FALSE(covered.ok());
    if (bound) {
      EXPECT_EQ(covered.error().rfind(refused + std::string(shape.refusal), 0), 0u)
          << covered.error();
    }
    EXPECT_TRUE(test_support::file_holds(file, bytes)) << "the cover apply changed the file";

    const Result<shell::JsonText> cover = get_cover_art(state(), file.string());
    ASSERT_TRUE(cover.ok()) << cover.error();
    EXPECT_EQ(cover->text, "null");

    const Result<std::vector<library::TrackV2>> batch =
        batch_update_metadata(state(), {file.string(), ordinary.string()},
                              std::string("New artist"), std::nullopt, tags::taglib_tag_writer());
    ASSERT_TRUE(batch.ok()) << batch.error();
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ(batch->front().abs_path, ordinary.string());
    EXPECT_TRUE(test_support::file_holds(file, bytes)) << "the batch edit changed the file";
    fsys::remove(file);
  }
}

}  // namespace
}  // namespace vedided::editing
