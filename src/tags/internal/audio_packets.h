// Internal to the tags module: whether a save keeps the audio. The file as it is and the file the
// save would write are both demuxed (not decoded) by the decoder library (FFmpeg) through reads of
// our own, with the same demuxer, and the demuxer's packets of their audio streams compared in
// order: the same number of packets, each of the same audio stream (counted among the audio
// streams) and with the same bytes. A raw stream (MP3, ADTS, FLAC), whose packets are reads of
// the stream wherever its buffer ends them, is compared as the bytes of all its packets in
// order. Other streams (cover pictures) are not read. Blocking; any thread.
#pragma once

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/edit_stream.h"
#include "tags/internal/image_demuxer.h"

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
// its pieces describe.
Status audio_kept(const EditStream& stream, FileType type);

}  // namespace vedided::tags::internal
