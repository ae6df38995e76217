// Every state a save can leave a file in when it is cut short: a crash after each of its writes,
// fsyncs and cuts, the failure of each of them, and a kill inside each write where one of the
// file's memory pages ends. Each state must read as the old file or the new one to the scan,
// mutagen and FFmpeg, with the old audio packets; a failed save must leave the old bytes
// themselves; and an edit of whatever file a state left must save, read back with its title and
// every other item as the old or the new file held it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "readers_view.h"
#include "tag_fixture.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags::testing {

// A save a table cuts short: the file before it, and the edit.
struct SaveCase {
  std::string name;
  const char* file_name;
  FileType type;
  std::string bytes;
  TagEdit edit;
};

// Holds every state of `c`'s save to the rule above; a reader not installed is noted in
// `skipped`. The save itself, uncut, must succeed.
inline void expect_every_state_old_or_new(const SaveCase& c, test_support::SkippedRows& skipped) {
  SCOPED_TRACE(c.name);
  constexpr bool kOutside = true;
  constexpr bool kWithoutTitle = true;
  TempDir dir;
  const std::filesystem::path file = dir.path() / c.file_name;
  test_support::put(file, c.bytes);
  fs::FaultInjectionEnv counting{fs::system_env()};
  {
    TaglibTagWriter writer(counting);
    const Status s = save_tag_to_file(c.edit, c.type, file.parent_path(), file, writer);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  const std::string new_bytes = test_support::slurp(file);
  const ReadersView old_view = readers_view_of_bytes(file, c.bytes, kOutside);
  note_missing_readers(old_view, skipped, c.name);
  const ReadersView new_view = readers_view(file, kOutside);
  const ReadersView old_untitled = readers_view_of_bytes(file, c.bytes, kOutside, kWithoutTitle);
  const ReadersView new_untitled = readers_view(file, kOutside, kWithoutTitle);
  // The re-edit of a state left: it saves, and the file then holds its title with every other
  // item of the file the state read as.
  TempDir again_dir;
  const std::filesystem::path again = again_dir.path() / c.file_name;
  auto expect_edit_saves = [&](const std::string& left) {
    test_support::put(again, left);
    const std::string title = "Edited after the cut";
    const Status s = save_tag_to_file(title_edit(title), c.type, again.parent_path(), again,
                                      taglib_tag_writer());
    ASSERT_TRUE(s.ok()) << "a re-edit of the file left: " << s.error();
    EXPECT_EQ(read_track_tags(again).title, title);
    EXPECT_TRUE(same_audio(c.bytes, test_support::slurp(again), c.type)) << "the re-edit";
    const ReadersView view = readers_view(again, kOutside, kWithoutTitle);
    EXPECT_TRUE(view == old_untitled || view == new_untitled)
        << "the re-edit: " << ::testing::PrintToString(view);
  };
  expect_edit_saves(new_bytes);
  std::set<std::string> seen;  // the states already read: many ends leave the same bytes
  auto expect_old_or_new = [&](const std::string& trace) {
    SCOPED_TRACE(trace);
    const std::string after = test_support::slurp(file);
    if (after == c.bytes || after == new_bytes || !seen.insert(after).second) return;
    EXPECT_TRUE(same_audio(c.bytes, after, c.type));
    const ReadersView view = readers_view(file, kOutside);
    EXPECT_TRUE(view == old_view || view == new_view) << ::testing::PrintToString(view);
    expect_edit_saves(after);
  };
  auto run = [&](const std::function<void(fs::FaultInjectionEnv&)>& rule) {
    test_support::put(file, c.bytes);
    fs::FaultInjectionEnv env{fs::system_env()};
    rule(env);
    TaglibTagWriter writer(env);
    return save_tag_to_file(c.edit, c.type, file.parent_path(), file, writer);
  };
  for (const fs::FsCall call : {fs::FsCall::kWrite, fs::FsCall::kSync, fs::FsCall::kResize}) {
    for (int n = 1; n <= counting.count(call); ++n) {
      const std::string which =
          "call kind " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(n);
      (void)run([&](fs::FaultInjectionEnv& env) { env.crash_after_nth(call, n); });
      expect_old_or_new("crash after " + which);
      const Status failed = run([&](fs::FaultInjectionEnv& env) { env.fail_nth(call, n, EIO); });
      const std::string after = test_support::slurp(file);
      if (failed.ok()) {
        EXPECT_TRUE(after == new_bytes) << "failure of " << which;
      } else {
        EXPECT_TRUE(after == c.bytes) << "failure of " << which;
      }
      if (call != fs::FsCall::kWrite) continue;
      // A kill cuts a write where one of the file's memory pages ends.
      for (const size_t pages : {size_t{0}, size_t{1}, size_t{3}}) {
        (void)run([&](fs::FaultInjectionEnv& env) { env.tear_nth_write_at_page(n, pages); });
        expect_old_or_new("a kill " + std::to_string(pages) + " pages into " + which);
      }
    }
  }
  EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{c.file_name});
}

}  // namespace vedided::tags::testing
