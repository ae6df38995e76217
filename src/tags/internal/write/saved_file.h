// Internal to the tags module: puts the new file that an EditStream describes in place of the file
// it read, so that any failure or crash leaves the old file or the new one:
// - unchanged: nothing is written;
// - in place, when the file keeps its size, every original byte stays where it was and the
//   changed bytes lie in one 4 KiB block (a small change of a tag in its own space), written at
//   once so that a kill, which can cut a write only between memory pages, cannot cut it; checked,
//   the old bytes are put back when a write or the fsync fails (a failure of that is reported
//   too), and the file is fsynced;
// - grown in place, when the new file only moves its tag into room no reader reads and switches
//   to it (growth_layout.h lays such files out): in steps, each fsynced, a failure putting the
//   old file back (grow_in_place.h);
// - otherwise as a whole: the new file goes to a temporary in the track's folder (fs::TempFile:
//   mode, owner and group, extended attributes and inode flags kept), is fsynced and renamed over
//   the old name there (a link inside the root keeps pointing at it; the file becomes a new inode,
//   so other hard links keep the old content);
// - where that folder refuses new files, or would take one and then refuse to let it replace the
//   track (append-only, or sticky with the track another user's), or the new file could not be
//   given the track's owner and group (the track another user's or of a group the process is not
//   in, without CAP_CHOWN; replace_rules.h, asked before any copy is made, so no temporary is
//   left there), written into the file itself
//   (rewrite_in_place.h), which a failure or kill part way leaves torn; such a failure is
//   reported, never success.
// Nothing is written when the track's folder no longer holds the file read under its name (ENOENT
// or ENOTDIR at the name count so too), or the file changed since it was opened
// (kChangedMeanwhile): looked at before anything is written and again right before the rename.
// Nor, on any route, when the new file would not carry the old one's audio (audio_packets.h:
// kAudioWouldChange, kAudioUnreadable), or would not keep an item of the tag that the edit does
// not name (items_kept.h: kItemsWouldBeLost), checked before the first write.
// Failure: the system's text for the cause. Every read of the original bytes (the stream's), write,
// fsync and rename goes through `env`.
#pragma once

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/items/items_kept.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/internal/write/grow_in_place.h"
#include "tags/internal/write/track_beneath.h"

namespace vedided::tags::internal {

// `track` is the file that `stream` reads, with its folder; `type` the type the tag library wrote
// it as; `named` what the edit names; `growth`, when given, the steps that grow the file in place.
// On success `written`, when given, receives a descriptor of the file that now holds the new
// content (the track itself, or the new file that took its name).
Status commit_edited_file(const EditStream& stream, FileType type, const NamedItems& named,
                          const TrackBeneath& track, fs::FsEnv& env, UniqueFd* written = nullptr,
                          const GrowthPlan* growth = nullptr);

}  // namespace vedided::tags::internal
