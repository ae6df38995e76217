// Internal to the tags module: the new file that an EditStream describes written over the file it
// read, for a track whose folder refuses a new file (a folder the user may not write, or an
// immutable one) or refuses to let it be replaced (an append-only folder, a sticky folder where
// the track belongs to another user), where no temporary can take the track's name. The room a
// growing file needs is reserved before the first write, so a full disk fails it untouched; then
// the original bytes that moved are copied to their new places in an order that never overwrites
// a byte still to be copied, the new bytes are written, a shrunk file is cut to its length, and the
// file is fsynced. Every write is checked, but this is the tag library's own in-place road: a
// failure or a kill part way leaves the file torn, and the failure is always reported. The
// reservation, the writes, the cut and the fsync go through `env`. Failure: the system's text for
// the cause.
#pragma once

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

Status rewrite_in_place(const EditStream& stream, fs::FsEnv& env);

}  // namespace vedided::tags::internal
