// Every command that saves a tag (the single edit, the batch edit, the cover) works beneath the
// library root it opened: once it holds the root, the root's parent exchanged for another real
// folder, which holds a library of its own with a real track at the same path, leads no read, save
// or record of the command to that library. Its file is never written and its values are never
// replied under our track's id, whether the exchange is made at one moment (once the command holds
// its root, before its read of the track; or right before its save) and kept until the reply, or a
// swapper starts exchanging the two folders at that moment and goes on while the command runs; a
// command that succeeds has written our own track.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/fs_env.h"
#include "edit_fixture.h"
#include "editing/batch_metadata.h"
#include "editing/cover_art.h"
#include "editing/track_metadata.h"
#include "library/data_paths.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "tags/track_tags.h"
#include "test_support/files.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/link_swapper.h"
#include "test_support/look_alike_library.h"
#include "test_support/patience.h"
#include "test_support/temp_dir.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;

constexpr const char* kTheirs = "OUTSIDE";

// The moments a test exchanges the folders at: once the command holds its root (its first look
// at the track's folder "sub" beneath it, before it reads the track), or right before its save.
enum class Moment { kRootHeld, kBeforeSave };

// The system's file system with `hook` run once, at the first look at the name "sub".
class RootHeldEnv final : public fs::ForwardingEnv {
 public:
  explicit RootHeldEnv(std::function<void()> hook)
      : ForwardingEnv(fs::system_env()), hook_(std::move(hook)) {}
  int open_at(int dir, const char* name, int flags, mode_t mode, int& fd) override {
    at(name);
    return ForwardingEnv::open_at(dir, name, flags, mode, fd);
  }
  int open_resolved(int dir, const char* name, int flags, std::uint64_t resolve, int& fd) override {
    at(name);
    return ForwardingEnv::open_resolved(dir, name, flags, resolve, fd);
  }
  int stat_at(int dir, const char* name, struct stat& st, int flags) override {
    at(name);
    return ForwardingEnv::stat_at(dir, name, st, flags);
  }

 private:
  void at(const char* name) {
    if (hook_ && std::string_view(name) == "sub") std::exchange(hook_, nullptr)();
  }
  std::function<void()> hook_;
};

// The tag writer on `env`, with `hook` run once right before its first save.
class BeforeSaveWriter final : public tags::TagWriteBackend {
 public:
  BeforeSaveWriter(fs::FsEnv& env, std::function<void()> hook)
      : TagWriteBackend(env), writer_(env), hook_(std::move(hook)) {}
  Status write(const tags::TagEdit& edit, tags::FileType type, const tags::SaveRoot& root,
               const std::filesystem::path& path, tags::SavedTrack* saved) override {
    if (hook_) std::exchange(hook_, nullptr)();
    return writer_.write(edit, type, root, path, saved);
  }

 private:
  tags::TaglibTagWriter writer_;
  std::function<void()> hook_;
};

// The environment and the writer a command runs with, `hook` run at `moment`.
struct HookedSeams {
  HookedSeams(Moment moment, const std::function<void()>& hook)
      : env(moment == Moment::kRootHeld ? hook : nullptr),
        writer(env, moment == Moment::kBeforeSave ? hook : nullptr) {}
  RootHeldEnv env;
  BeforeSaveWriter writer;
};

// What a command replied for our track: success, and the tag values the reply carries.
struct Reply {
  bool ok = false;
  std::string error;
  std::vector<std::optional<std::string>> values;
};

Reply refused(std::string error) { return Reply{false, std::move(error), {}}; }

Reply of_record(const library::TrackV2& record) {
  return Reply{true, "", {record.title, record.artist, record.album}};
}

const std::string kCover = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(500, 'c');

struct EditCommand {
  const char* name;
  // Runs the command on `track`, every file-system step and the save through `seams`.
  Reply (*run)(shell::AppState& state, const stdfs::path& track, HookedSeams& seams);
  // Whether `track` carries the command's edit.
  bool (*edited)(const stdfs::path& track);
};

const EditCommand kEditCommands[] = {
    {"update_track_metadata",
     [](shell::AppState& state, const stdfs::path& track, HookedSeams& hooked) {
       TrackMetadataUpdate update;
       update.abs_path = track.string();
       update.title = "Inside";
       EditSeams seams;
       seams.fs = &hooked.env;
       seams.tags = &hooked.writer;
       auto edited = update_track_metadata(state, update, seams);
       return edited ? of_record(*edited) : refused(edited.error());
     },
     [](const stdfs::path& track) { return tags::read_track_tags(track).title == "Inside"; }},
    {"batch_update_metadata",
     [](shell::AppState& state, const stdfs::path& track, HookedSeams& hooked) {
       auto records = batch_update_metadata(state, {track.string()}, std::string("Inside"),
                                            std::nullopt, hooked.writer);
       if (!records) return refused(records.error());
       if (records->empty()) return refused("left out");
       EXPECT_EQ(records->size(), 1u);
       return of_record(records->front());
     },
     [](const stdfs::path& track) { return tags::read_track_tags(track).artist == "Inside"; }},
    {"apply_cover_art",
     [](shell::AppState& state, const stdfs::path& track, HookedSeams& hooked) {
       Status applied =
           apply_cover_art(state, track.string(),
                           std::vector<std::uint8_t>(kCover.begin(), kCover.end()), hooked.writer);
       return applied ? Reply{true, "", {}} : refused(applied.error());
     },
     [](const stdfs::path& track) {
       auto file = tags::TaggedFile::open(track);
       if (!file) return false;
       auto cover = file->first_picture();
       return cover && cover->data == kCover;
     }},
};

bool exchange_parents(const stdfs::path& a, const stdfs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Our library W/G/P/lib and theirs W/O/P/lib, each with the real track sub/a.mp3 and a cache;
// theirs has the title and album kTheirs. The two parents W/G/P and W/O/P are what the tests
// exchange.
class SaveRootRace : public ::testing::Test {
 protected:
  void SetUp() override {
    const stdfs::path w = stdfs::canonical(dir_.path());
    ours_ = w / "G" / "P" / "lib";
    theirs_ = w / "O" / "P" / "lib";
    our_parent_ = w / "G" / "P";
    their_parent_ = w / "O" / "P";
    outside_ = w / "O";
    for (const stdfs::path& lib : {ours_, theirs_}) {
      stdfs::create_directories(library::data_dir_path(lib));
      stdfs::create_directories(lib / "sub");
    }
    const stdfs::path their_track = theirs_ / "sub" / "a.mp3";
    stdfs::copy_file(testing::tag_fixture("tagged.mp3"), their_track);
    tags::TagEdit their_tag;
    their_tag.insert_text(tags::ItemKey::kTrackTitle, kTheirs);
    their_tag.insert_text(tags::ItemKey::kAlbumTitle, kTheirs);
    ASSERT_TRUE(tags::save_tag_to_file(their_tag, tags::FileType::kMpeg, theirs_, their_track,
                                       tags::taglib_tag_writer())
                    .ok());
    library::LibraryCacheV2 cache;
    cache.tracks.emplace_back();
    cache.tracks[0].rel_path = "sub/a.mp3";
    cache.tracks[0].title = kTheirs;
    ASSERT_TRUE(test_support::store_library_cache(theirs_, cache).ok());
    ASSERT_TRUE(state_.library_root.set(ours_).ok());
    outside_before_ = test_support::tree_snapshot(outside_);
  }

  stdfs::path track() const { return ours_ / "sub" / "a.mp3"; }

  void fresh_track() const {
    stdfs::copy_file(testing::tag_fixture("tagged.mp3"), track(),
                     stdfs::copy_options::overwrite_existing);
  }

  // With the folders in their places again: their library as it was, no reply value of theirs,
  // our cache free of their values, and a success written into our track.
  void expect_only_ours(const EditCommand& c, const Reply& reply) const {
    EXPECT_EQ(test_support::tree_snapshot(outside_), outside_before_);
    for (const auto& value : reply.values) EXPECT_NE(value, kTheirs);
    const stdfs::path our_cache = library::library_cache_path(ours_);
    if (stdfs::exists(our_cache)) {
      EXPECT_EQ(slurp(our_cache).find(kTheirs), std::string::npos);
    }
    if (reply.ok) {
      EXPECT_TRUE(c.edited(track())) << "the reply says success, our track lacks the edit";
    }
  }

  test_support::TempDir dir_;
  stdfs::path ours_, theirs_, our_parent_, their_parent_, outside_;
  shell::AppState state_;
  std::map<std::string, std::string> outside_before_;
};

const std::pair<Moment, const char*> kMoments[] = {{Moment::kRootHeld, "once the root is held"},
                                                   {Moment::kBeforeSave, "right before the save"}};

// The exchange made at the moment and kept until the command replies.
TEST_F(SaveRootRace, AnExchangeHeldFromAMomentLeadsNoStepElsewhere) {
  for (const auto& [moment, when] : kMoments) {
    for (const EditCommand& c : kEditCommands) {
      SCOPED_TRACE(std::string(c.name) + ", exchanged " + when);
      fresh_track();
      bool swapped = false;
      HookedSeams seams(moment, [&] { swapped = exchange_parents(our_parent_, their_parent_); });
      const Reply reply = c.run(state_, track(), seams);
      ASSERT_TRUE(swapped);
      ASSERT_TRUE(exchange_parents(our_parent_, their_parent_));
      expect_only_ours(c, reply);
    }
  }
}

// A swapper starts exchanging the two parents at the moment (the command waits for its first
// exchange) and goes on until the command replies. Each command is held to its own counts: calls
// during which the swapper exchanged the folders, and calls that succeeded; a command that none of
// its calls raced, or that never succeeded, fails the test.
TEST_F(SaveRootRace, ARacingSwapperLeadsNoStepElsewhere) {
  for (const auto& [moment, when] : kMoments) {
    for (const EditCommand& c : kEditCommands) {
      int raced = 0;
      int successes = 0;
      const test_support::RaceRounds rounds(20);
      for (int i = 0; rounds.go_on(i, raced > 0 && successes > 0); ++i) {
        SCOPED_TRACE(std::string(c.name) + ", swapping from " + when + ", call " +
                     std::to_string(i));
        fresh_track();
        std::optional<test_support::ExchangeSwapper> swapper;
        // The command goes on once the swapper has made its first exchange: from then on either
        // folder may stand at the root's path at any of its steps.
        HookedSeams seams(moment, [&] {
          swapper.emplace(our_parent_, their_parent_);
          const auto give_up = std::chrono::steady_clock::now() + test_support::kPatience;
          while (swapper->swaps() == 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
          }
        });
        const Reply reply = c.run(state_, track(), seams);
        ASSERT_TRUE(swapper.has_value());
        if (swapper->swaps() > 0) ++raced;
        swapper.reset();  // the folders back in their places
        if (reply.ok) ++successes;
        expect_only_ours(c, reply);
        if (HasFailure()) return;
      }
      EXPECT_GT(raced, 0) << c.name << ", " << when;
      EXPECT_GT(successes, 0) << c.name << ", " << when;
    }
  }
}

}  // namespace
}  // namespace vedided::editing
