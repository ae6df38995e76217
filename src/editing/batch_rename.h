// batch_rename_tracks: renames each track's file inside its own folder (extension kept, a numbered
// name when the wanted one is taken, never replacing a file), lets its ".lrc" follow, and stores
// the renamed records in the library cache once after the last item (library.json is rewritten
// with a rebuilt acoustic-id index on every call, an empty list included; an absent one is created
// empty where `_data` exists; one that does not read is left alone). Runs as one task of the async
// runtime; progress goes out as `batch-rename-progress` events. The root is locked only while it
// is copied; the root folder is opened once for the call and every item's names are tested,
// renamed and read in its folder opened beneath it (track_rename_at.h), so a folder swapped for a
// link meanwhile leads no rename outside. The cache is changed in one locked cycle after the last
// item: into the copy read before the first item while the file is still the one read then (the
// same inode, size and time), else into a fresh read of it, so an edit made by another command
// meanwhile is kept. Each item renames the audio file first and its lyric file after; a lyric
// rename that fails gives the audio file its old name back and fails the item. A process killed
// between the two leaves the lyric file under the old stem (nothing is lost, the lyric just no
// longer follows its track), and a kill before the cache write leaves library.json naming the old
// files until the next scan.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "editing/rename_records.h"
#include "editing/track_rename_at.h"
#include "platform/host.h"
#include "shell/app_state.h"

namespace vedided::editing {

inline constexpr const char* kBatchRenameProgressEvent = "batch-rename-progress";

// Renames the track `old_path`, which is `track.name` in the folder open as `track.folder` (and
// the file open as `file` when that is >= 0), to the trimmed `new_stem` plus its old extension in
// the same folder, then the lyric-follow rule, by descriptor through `env`. Errors: "target file
// name is empty", the new-name check's texts, "no parent directory", "rename failed: {}" (a taken
// name, and a name that no longer names `file`, included), "rename lrc failed: {}" (the audio file
// has its old name back). A rename to the file's own name changes nothing. Returns the new path.
Result<std::filesystem::path> rename_with_lyric(const NameAt& track,
                                                const std::filesystem::path& old_path,
                                                std::string_view new_stem, int file,
                                                fs::FsEnv& env);

// One result per item, in item order; fails only with "state poisoned" or "library root not set",
// before any event or change. Events {current, total}: before items i with i % 20 == 0 or
// i == n - 1, and {n, n} at the end. A failed emission or cache write is ignored.
Result<std::vector<RenameResult>> batch_rename_tracks(shell::AppState& state,
                                                      host::EventSink& events,
                                                      const std::vector<RenameItem>& items,
                                                      fs::FsEnv& env);

}  // namespace vedided::editing
