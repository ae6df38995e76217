// The repair of an MP3 whose first MPEG frame sits behind a long all-zero gap after its ID3v2 tag:
// the gap is cut out. The track is opened beneath the library root by descriptor, and the cut copy
// is written to a temporary file in the folder that holds it (created only when no file of that
// name exists), fsynced, and renamed over the audio in one step, so the file is at every moment
// the old or the new one; the temporary file is removed on every failure.
// Reads at most the 10-byte header and a 256 KiB window; copies by streaming. Any thread; one
// repair per file at a time.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"

namespace vedided::tags {

enum class PaddingRepair { kRepaired, kNotApplicable };

// Not applicable unless the file starts with an ID3v2 header (synchsafe size), ends after the tag,
// and the first frame sync (FF then a byte above DF) within 256 KiB after the tag follows a gap of
// more than 1024 zero bytes. Errors name the failed step: "open failed: {}", "metadata failed:
// {}", "read id3 header failed: {}", "seek after id3 failed: {}", "read failed: {}", "create temp
// failed: {}", "seek start failed: {}", "copy head failed: {}", "seek sync failed: {}", "copy tail
// failed: {}", "fsync temp failed: {}", "close temp failed: {}", "replace failed: {}". `path` lies
// at or beneath the canonical folder `root`.
Result<PaddingRepair> repair_mp3_padding(const std::filesystem::path& root,
                                         const std::filesystem::path& path);

// The names tried for the temporary file: "{name}.velmora.tmp.{pid}", then with ".{n}" appended
// for n = 1 to 50, the last one used even when taken (its exclusive creation then fails).
std::filesystem::path repair_temp_path(const std::filesystem::path& path, long pid);

}  // namespace vedided::tags
