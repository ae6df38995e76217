// Internal to the tags module: whether a save keeps the audio. The file as it is and the file the
// save would write are both demuxed (not decoded) by the decoder library (FFmpeg) with the same
// demuxer (packet_reader.h), and the demuxer's packets of their audio streams compared in order:
// the same number of packets, each of the same audio stream (counted among the audio streams)
// and with the same bytes. A raw stream (MP3, ADTS, FLAC), whose packets come from the bytes that
// follow its head to the end of the file, is compared as the bytes of all its packets in order;
// for MP3 and FLAC, whose packets are those bytes, the bytes themselves. Other streams (cover
// pictures) are not read. Blocking; any thread.
#pragma once

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/audio/save_heads.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

// Ok when both carry the same audio packets: read to the end of each file, as the demuxer reads
// them, and, for a RIFF (WAV) or AIFF file, also read only as far as the length it states, as
// other readers stop there. The demuxer is the one of `type` (the type the tag library writes the
// file as); when it finds no audio packet in `before`, the one that `before`'s content names
// among the library's formats. kAudioWouldChange (tag_writer.h) when they differ or `after`
// cannot be demuxed; kAudioUnreadable followed by ": " and the reason when `before` cannot be
// demuxed or has no audio stream (there is no audio to hold the new file against); the system's
// text when a read fails.
Status same_audio_packets(const ByteImage& before, const ByteImage& after, FileType type);

// The same for the file `stream` reads (through its descriptor and environment) and the new file
// its pieces describe, paying for what the edit changed: a raw stream whose bytes behind the head
// the new file keeps as they were, all of them and in order, behind a head where the demuxer finds
// them, makes the same packets in both, and only the two heads are read; the stretches the new
// file keeps in their place are never read. So do a WAV or AIFF sound data chunk, the samples of
// an MP4 sample table and the pages of an Ogg stream that the new file keeps whole where the
// container places them (container_audio.h): only the heads (and what the demuxer finds behind a
// WAV's data) are read. Any other change is compared in full.
Status audio_kept(const EditStream& stream, FileType type);
// The same for the files `heads` holds, reading packets on from the heads it opened (so after the
// checks that read only what those opens found).
Status audio_kept(SaveHeads& heads);

}  // namespace vedided::tags::internal
