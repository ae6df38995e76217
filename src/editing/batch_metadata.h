// batch_update_metadata: one artist and/or one album written into the tags of several files of the
// library, one after another, with a fresh record per changed file for the page to merge. Leaves
// `library.json` alone. Main thread (the command); the library root stays locked for the call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "library/track.h"
#include "shell/app_state.h"
#include "tags/tag_writer.h"

namespace vedided::editing {

// The records of the files changed, in the order given (a path given twice is edited twice). A
// value that the item it goes into (track artist, album title) already stores is not written into
// it, and a file that needs no change is not written at all (it still gets its record); one that
// a file only shows (through a fallback, repaired or tidied) is written. A
// file that is missing, outside the root, of an unknown type or fails to save is left out;
// "open tag failed: {}" for a file that cannot be opened ends the call (files saved before stay
// saved). "state poisoned" / "library root not set", or "open tag failed: " and refuse_folder's
// text when a path inside the root names a folder (the root included), before any file; a folder
// outside the root, or a link leading to one, is left out like any outside path. `relPath`, `id`
// and `absPath` come from the path as given; everything else from the canonical file. The root
// is opened once per call (through the writer's environment) and each file's read, save and
// record go beneath that descriptor: a folder above the root exchanged for another meanwhile leads
// none of them to another library's file (the save is refused and the file left out). Each folder
// that took a new file is fsynced once, after its last save and before the reply; a failure of
// that fails the call with "sync folder failed: {}" (the files stay saved).
Result<std::vector<library::TrackV2>> batch_update_metadata(
    shell::AppState& state, const std::vector<std::string>& abs_paths,
    const std::optional<std::string>& artist, const std::optional<std::string>& album,
    tags::TagWriteBackend& writer);

}  // namespace vedided::editing
