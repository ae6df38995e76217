// The repair of an MP3 whose first MPEG frame sits behind a long all-zero gap after its ID3v2 tag:
// the gap is cut out. The track is opened beneath the library root by descriptor, and the cut copy
// goes to the one temporary-file writer (fs::TempFile) in the folder that holds it: the old file's
// mode, owner, extended attributes and inode flags kept, fsynced, and renamed over the audio in
// one step (refused when the file changed meanwhile), so the file is at every moment the old or
// the new one and no temporary is left. Reads at most the 10-byte header and a 256 KiB window;
// copies by streaming. A file whose owner or group the copy could not be given (another user's,
// or of a group the process is not in, without CAP_CHOWN) is not cut: a copy would hand it to the
// process's user, and a cut in place could be torn. Every file-system call (the opens and their
// looks, the reads, the temporary and its rename) goes through `env`. Any thread; one repair per
// file at a time.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/save_root.h"

namespace vedided::tags {

enum class PaddingRepair { kRepaired, kNotApplicable };

// Not applicable unless the file starts with an ID3v2 header (synchsafe size), ends after the tag,
// and the first frame sync (FF then a byte above DF) within 256 KiB after the tag follows a gap of
// more than 1024 zero bytes. `path` lies at or beneath the canonical folder `root` (opened by its
// path unless its descriptor is given). Errors name the failed step: "open failed: {}", "read id3
// header failed: {}", "read failed: {}", "create temp failed: {}" (a file whose owner or group the
// copy could not have: EPERM's text), "copy head failed: {}", "copy tail failed: {}", "replace
// failed: {}" (the file changed on disk meanwhile included), and "check audio failed: {}" for a
// cut whose file would not carry the same audio packets as the file itself (tag_writer.h:
// kAudioWouldChange, or kAudioUnreadable with its reason; or a read's failure), which is not
// made: checked before any copy.
Result<PaddingRepair> repair_mp3_padding(const SaveRoot& root, const std::filesystem::path& path,
                                         fs::FsEnv& env);

}  // namespace vedided::tags
