// The commands that rename or move a track (the move, the single edit's rename, the batch rename)
// work on the folders they checked, not on names looked up again: a folder on the way exchanged
// for a link to a look-alike library outside the root while one of their steps waits (the source
// folder, the target folder, the root's parent or its grand-parent) moves or renames nothing
// outside, and inside the track and its lyric file either both change or both stay as they were,
// as the reply says. A swapper racing the three commands shows the same. And the single edit's
// save works beneath the root the command opened: the root's parent exchanged with the
// look-alike's own (two real folders) while the save waits leads it to no file the command did
// not open.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edit_fixture.h"
#include "editing/batch_rename.h"
#include "editing/move_track.h"
#include "editing/track_metadata.h"
#include "held_writer.h"
#include "library/cache_store.h"
#include "library/data_paths.h"
#include "platform/host.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/link_swapper.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
// Its own namespace: the test sources are compiled several to a unit.
namespace swapped_folder {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;

constexpr const char* kLyric = "[00:01]lyric";

// Runs `hook` once, right before the `n`th no-replace rename (counted from 1) goes to the system:
// the command's step waits there while the hook changes the folders around it.
class HoldingEnv final : public fs::ForwardingEnv {
 public:
  HoldingEnv(int n, std::function<void()> hook)
      : ForwardingEnv(fs::system_env()), n_(n), hook_(std::move(hook)) {}
  int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) override {
    if (++seen_ == n_ && hook_) std::exchange(hook_, nullptr)();
    return ForwardingEnv::rename_no_replace_at(from_dir, from, to_dir, to);
  }

 private:
  int n_;
  int seen_ = 0;
  std::function<void()> hook_;
};

class NoEvents final : public host::EventSink {
 public:
  Status emit(std::string_view, std::string) override { return ok_status(); }
};

// Every file and link below `dir` (links not followed, the test's own ".swap" links left out)
// with its size and a digest of its bytes (a lyric file with its text), or a link's target, by
// relative path.
std::map<std::string, std::string> tree(const stdfs::path& dir, bool skip_data = false) {
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::end(it); ++it) {
    const std::string rel = it->path().lexically_relative(dir).string();
    if ((skip_data && rel == library::kDataDirName) || rel.ends_with(".swap")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) {
      out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      const std::string bytes = slurp(it->path());
      out[rel] = rel.ends_with(".lrc") ? bytes
                                       : std::to_string(bytes.size()) + " bytes, digest " +
                                             std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return out;
}

std::set<std::string> names(const std::map<std::string, std::string>& files) {
  std::set<std::string> out;
  for (const auto& [name, bytes] : files) out.insert(name);
  return out;
}

bool exchange(const stdfs::path& a, const stdfs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The root W/G/P/lib with the track lib/sub/a.mp3, its lyric lib/sub/a.lrc and the empty folder
// lib/dest; outside it the look-alike W/O/P/lib with the same names and its own library.json.
class SwappedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = stdfs::canonical(dir_.path());
    root_ = w_ / "G" / "P" / "lib";
    look_alike_ = w_ / "O" / "P" / "lib";
    for (const stdfs::path& lib : {root_, look_alike_}) {
      stdfs::create_directories(library::data_dir_path(lib));
      stdfs::create_directories(lib / "dest");
    }
    library::LibraryCacheV2 theirs;
    theirs.tracks.emplace_back();
    theirs.tracks[0].rel_path = "sub/a.mp3";
    theirs.tracks[0].title = "OUTSIDE";
    ASSERT_TRUE(test_support::store_library_cache(look_alike_, theirs).ok());
    ASSERT_TRUE(state_.library_root.set(root_).ok());
    // Each folder that a test exchanges, with a link beside it to its look-alike.
    for (const auto& [folder, target] :
         std::vector<std::pair<stdfs::path, stdfs::path>>{{root_ / "sub", look_alike_ / "sub"},
                                                          {root_ / "dest", look_alike_ / "dest"},
                                                          {w_ / "G" / "P", w_ / "O" / "P"},
                                                          {w_ / "G", w_ / "O"}}) {
      links_[folder.lexically_relative(w_).string()] = folder.string() + ".swap";
      folders_[folder.lexically_relative(w_).string()] = folder;
      stdfs::create_directory_symlink(target, folder.string() + ".swap");
    }
    fresh_track();
    outside_before_ = tree(w_ / "O");
  }

  // The track and its lyric in lib/sub and an empty lib/dest, inside and in the look-alike (so
  // that each case starts afresh even after one that went astray).
  void fresh_track() {
    for (const stdfs::path& lib : {root_, look_alike_}) {
      stdfs::remove_all(lib / "sub");
      stdfs::remove_all(lib / "dest");
      stdfs::create_directories(lib / "dest");
    }
    stdfs::create_directories(root_ / "sub");
    stdfs::copy_file(testing::tag_fixture("tagged.mp3"), root_ / "sub" / "a.mp3");
    put(root_ / "sub" / "a.lrc", kLyric);
    put(look_alike_ / "sub" / "a.mp3", "outside track");
    put(look_alike_ / "sub" / "a.lrc", "outside lyric");
  }

  // Exchanges the folder named by its path below W ("G/P/lib/sub", "G/P", "G") with its link.
  bool swap(const std::string& which) { return exchange(folders_.at(which), links_.at(which)); }

  // Nothing outside changed; inside, the track and its lyric file stand together either where
  // they were or at `moved` (a root-relative path of the track) — the latter exactly when the
  // command reported success.
  void expect_together(bool succeeded, const std::string& moved) const {
    EXPECT_EQ(tree(w_ / "O"), outside_before_);
    const auto inside = tree(root_, true);
    const std::string lyric = moved.substr(0, moved.size() - 4) + ".lrc";
    const std::set<std::string> before{"sub/a.lrc", "sub/a.mp3"};
    const std::set<std::string> after{lyric, moved};
    const std::set<std::string> now = names(inside);
    if (succeeded) {
      EXPECT_EQ(now, after);
    } else {
      EXPECT_EQ(now, before);
    }
    for (const std::string& name : {std::string("sub/a.lrc"), lyric}) {
      if (inside.contains(name)) {
        EXPECT_EQ(inside.at(name), kLyric) << name;
      }
    }
  }

  test_support::TempDir dir_;
  stdfs::path w_, root_, look_alike_;
  shell::AppState state_;
  std::map<std::string, stdfs::path> folders_;
  std::map<std::string, stdfs::path> links_;
  std::map<std::string, std::string> outside_before_;
};

// One command on lib/sub/a.mp3: whether it reported success, with the reply's relPath.
struct Outcome {
  bool ok = false;
  std::string rel_path;
  std::string error;
};

struct Command {
  const char* name;
  const char* moved;  // the track's root-relative path after a success
  Outcome (*run)(shell::AppState& state, const stdfs::path& root, fs::FsEnv& env);
};

const Command kCommands[] = {
    {"move_track_to_directory", "dest/a.mp3",
     [](shell::AppState& state, const stdfs::path& root, fs::FsEnv& env) {
       auto moved = move_track_to_directory(state, (root / "sub" / "a.mp3").string(),
                                            (root / "dest").string(), env);
       if (!moved) return Outcome{false, "", moved.error()};
       return Outcome{true, moved->rel_path, ""};
     }},
    {"update_track_metadata", "sub/b.mp3",
     [](shell::AppState& state, const stdfs::path& root, fs::FsEnv& env) {
       TrackMetadataUpdate update;
       update.abs_path = (root / "sub" / "a.mp3").string();
       update.file_name = "b.mp3";
       update.title = "Renamed";
       EditSeams seams;
       seams.fs = &env;
       auto edited = update_track_metadata(state, update, seams);
       if (!edited) return Outcome{false, "", edited.error()};
       return Outcome{true, edited->rel_path, ""};
     }},
    {"batch_rename_tracks", "sub/b.mp3",
     [](shell::AppState& state, const stdfs::path& root, fs::FsEnv& env) {
       NoEvents events;
       auto results =
           batch_rename_tracks(state, events, {{(root / "sub" / "a.mp3").string(), "b"}}, env);
       if (!results) return Outcome{false, "", results.error()};
       const RenameResult& r = results->front();
       if (!r.success) return Outcome{false, "", r.error.value_or("")};
       return Outcome{true, r.track ? r.track->rel_path : "", ""};
     }},
};

const char* const kSwappedFolders[] = {"G/P/lib/sub", "G/P/lib/dest", "G/P", "G"};

// The audio rename (1st) or the lyric rename (2nd) waits while a folder is exchanged for a link.
TEST_F(SwappedFolder, AFolderExchangedWhileAStepWaitsLeadsNothingOutside) {
  for (const Command& c : kCommands) {
    for (const char* folder : kSwappedFolders) {
      for (const int held : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + ", " + folder + " exchanged at rename " +
                     std::to_string(held));
        fresh_track();
        bool swapped = false;
        HoldingEnv env(held, [&] { swapped = swap(folder); });
        const Outcome out = c.run(state_, root_, env);
        // Every command reaches both renames here.
        ASSERT_TRUE(swapped);
        ASSERT_TRUE(swap(folder));
        if (out.ok) {
          EXPECT_EQ(out.rel_path, c.moved);
        }
        expect_together(out.ok, c.moved);
      }
    }
  }
}

// A swapper keeps exchanging one of the folders with its link while each of the three commands
// runs: no command moves or renames anything outside, and the track and its lyric stay together.
// Each command is held to its own counts: calls during which the swapper exchanged a folder, and
// calls that succeeded; a command that none of its calls raced, or that never succeeded, fails
// the test (another command's swaps cannot stand in for its own).
TEST_F(SwappedFolder, ARacingSwapperLeadsNothingOutside) {
  constexpr int kCalls = 30;
  constexpr int kMaxCalls = 300;
  for (const Command& c : kCommands) {
    int successes = 0;
    int raced = 0;
    for (int i = 0; i < kMaxCalls && (i < kCalls || successes == 0 || raced == 0); ++i) {
      const std::string folder = kSwappedFolders[i % std::size(kSwappedFolders)];
      SCOPED_TRACE(std::string(c.name) + ", " + folder + ", call " + std::to_string(i));
      fresh_track();
      Outcome out;
      {
        test_support::ExchangeSwapper swapper(folders_.at(folder), links_.at(folder));
        const unsigned long before = swapper.swaps();
        out = c.run(state_, root_, fs::system_env());
        if (swapper.swaps() != before) ++raced;
      }
      if (out.ok) {
        ++successes;
        EXPECT_EQ(out.rel_path, c.moved);
      }
      expect_together(out.ok, c.moved);
      if (HasFailure()) return;
    }
    EXPECT_GT(raced, 0) << c.name;
    EXPECT_GT(successes, 0) << c.name;
  }
}

// The root's parent W/G/P and the look-alike's W/O/P, both real folders, exchanged right before
// the single edit's save: the root's path now names the look-alike library, whose sub/a.mp3 is a
// real track of its own. The save may fail, but never succeed with another file: no reply carries
// the look-alike's values, nothing outside changes, and no cache stores them.
TEST_F(SwappedFolder, ARealFolderExchangedBeforeTheSaveLeadsItToNoOtherFile) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "with a rename" : "without a rename");
    fresh_track();
    tags::TagEdit their_tag;
    their_tag.insert_text(tags::ItemKey::kTrackTitle, "OUTSIDE");
    their_tag.insert_text(tags::ItemKey::kAlbumTitle, "OUTSIDE");
    // The name the save looks for, before and after the rename.
    for (const char* name : {"a.mp3", "b.mp3"}) {
      const stdfs::path theirs = look_alike_ / "sub" / name;
      stdfs::copy_file(testing::tag_fixture("tagged.mp3"), theirs,
                       stdfs::copy_options::overwrite_existing);
      ASSERT_TRUE(tags::save_tag_to_file(their_tag, tags::FileType::kMpeg, look_alike_, theirs,
                                         tags::taglib_tag_writer())
                      .ok());
    }
    const auto outside_before = tree(w_ / "O");
    const std::string their_cache = slurp(library::library_cache_path(look_alike_));
    const std::string our_track = slurp(root_ / "sub" / "a.mp3");

    bool swapped = false;
    testing::HeldWriter writer([&] { swapped = exchange(w_ / "G" / "P", w_ / "O" / "P"); });
    TrackMetadataUpdate update;
    update.abs_path = (root_ / "sub" / "a.mp3").string();
    update.title = "Inside";
    if (rename) update.file_name = "b.mp3";
    EditSeams seams;
    seams.tags = &writer;
    const auto edited = update_track_metadata(state_, update, seams);
    ASSERT_TRUE(swapped);
    ASSERT_TRUE(exchange(w_ / "G" / "P", w_ / "O" / "P"));

    if (edited) {
      EXPECT_EQ(edited->title, "Inside");
      EXPECT_NE(edited->album, "OUTSIDE");
      EXPECT_EQ(tags::read_track_tags(root_ / edited->rel_path).title, "Inside");
    } else {
      EXPECT_EQ(edited.error(), "save tag failed: path leads outside the root folder");
      // A rename made before the save is undone with it.
      EXPECT_EQ(names(tree(root_ / "sub")), (std::set<std::string>{"a.lrc", "a.mp3"}));
      EXPECT_TRUE(slurp(root_ / "sub" / "a.mp3") == our_track) << "our track was written";
    }
    EXPECT_EQ(tree(w_ / "O"), outside_before);
    EXPECT_EQ(slurp(library::library_cache_path(look_alike_)), their_cache);
    const stdfs::path ours = library::library_cache_path(root_);
    if (stdfs::exists(ours)) {
      EXPECT_EQ(slurp(ours).find("OUTSIDE"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace swapped_folder
}  // namespace vedided::editing
