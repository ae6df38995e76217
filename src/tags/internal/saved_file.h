// Internal to the tags module: puts the new file that an EditStream describes in place of the file
// it read, so that any failure or crash leaves the old file or the new one:
// - unchanged: nothing is written;
// - in place, when the file keeps its size, every original byte stays where it was and the
//   changed bytes lie in one 4 KiB block (a small change of a tag in its own space), written at
//   once so that a kill, which can cut a write only between memory pages, cannot cut it; checked,
//   the old bytes are put back when a write or the fsync fails (a failure of that is reported
//   too), and the file is fsynced;
// - otherwise as a whole: the new file goes to a temporary in the same folder, is fsynced and
//   renamed over the old one (fs::AtomicFileWriter: mode, owner where permitted and extended
//   attributes kept; a symlink's target replaced and the link kept; the file becomes a new inode,
//   so other hard links keep the old content).
// Nothing is written when the file at `path` is no longer the one read, or changed since it was
// read (kChangedMeanwhile). Failure: the system's text for the cause. Every write, fsync and
// rename goes through `env`.
#pragma once

#include <filesystem>

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/internal/edit_stream.h"

namespace vedided::tags::internal {

inline constexpr const char* kChangedMeanwhile = "the file changed on disk while it was edited";

// How the last commit_edited_file reached the disk (for tests and benchmarks).
enum class SaveRoute { kUnchanged, kInPlace, kWholeFile };

Result<SaveRoute> commit_edited_file(const EditStream& stream, const std::filesystem::path& path,
                                     fs::FsEnv& env);

}  // namespace vedided::tags::internal
