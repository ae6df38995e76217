// Internal to the tags module: whether a save keeps every item of the file's tag that its edit
// does not name. The old file and the new one are both read as readers other than the tag
// library read them, from their heads (no audio is demuxed):
// - the container's metadata and attached pictures, as the decoder library (FFmpeg) opens it
//   with the demuxer of its type (of an MPEG or ADTS file only as far as its first frames, so
//   that its head tag is read and not the ID3v1 tag the decoder library reads in its place when
//   the head tag holds nothing);
// - the primary tag's items as stored, by what they mean: the frames of an ID3v2 tag of any
//   version (at the head of an MPEG or ADTS file with the tags stored right behind it, in the ID3
//   chunk of a WAV or AIFF file), every frame after a zero-size one and text that the tag library
//   cannot decode included, read with the one ID3v2 reader and compared across the tag library's
//   conversion to version 2.4 (id3v2_items.h); the comments of a FLAC file's Vorbis comment
//   block, read by their own lengths whatever size the block states (an empty value holds
//   nothing); the items of an MP4 file's `ilst`, each by what its values hold in the width they
//   are stored in (mp4_items.h).
// Every item the edit does not name (its keys; the front covers when it sets one) must be the
// same in both; the decoder library may show more in the new file than in the old (what it could
// not decode before). Blocking; any thread.
#pragma once

#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/audio/save_heads.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {

// What an edit names: the items it may change.
struct NamedItems {
  std::vector<ItemKey> keys;
  bool front_cover = false;

  static NamedItems of(const TagEdit& edit);
};

// Ok when `after` keeps every item of `before` that `named` does not name; kItemsWouldBeLost
// (tag_writer.h) otherwise; the system's text when a read fails. A file the decoder library
// cannot open is judged by its raw items alone (the audio check refuses it).
Status same_unnamed_items(const ByteImage& before, const ByteImage& after, FileType type,
                          const NamedItems& named);

// The same for the file `stream` reads and the new file its pieces describe.
Status items_kept(const EditStream& stream, FileType type, const NamedItems& named);
// The same for the files `heads` holds, reading the containers from the heads it opened (shared
// with the audio check, which must come after).
Status items_kept(SaveHeads& heads, const NamedItems& named);

}  // namespace vedided::tags::internal
