// Internal to the tags module: the items of an MP4 file's `ilst` as stored, each by what it holds,
// for the item check (items_kept.h). The tag library reads some values in a width of its own and
// writes them back in it: a `stik` stored in 2 bytes is read from its first byte (1 becomes 0), a
// `tmpo` in 4 bytes from its first two (99999 becomes 1), a text cut at its first NUL, the values
// of a freeform item all taken for the first one's type, items of names it does not know holding
// anything but text dropped. Read as stored, a value that comes back in another width or form but
// holding the same (a number, a text without its terminating NULs, a track pair, an ID3v1 genre
// number and the genre's name) is the same item; any other change is not. Blocking; any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/audio/packet_reader.h"
#include "tags/internal/items/items_kept.h"

namespace vedided::tags::internal {

// Nothing for a file that is not MP4; otherwise every item of its `ilst` (none when it has none)
// that `named` does not name, as its key (the atom's name, or "----:" with the freeform item's
// mean and name) and what its values hold, compared in no order. The system's text when a read
// fails.
Result<std::optional<std::vector<std::pair<std::string, std::string>>>> mp4_items_as_stored(
    const ByteImage& image, FileType type, const NamedItems& named);

// The container keys under which the decoder library shows only one of several items that the
// MP4 file's `ilst` holds (`\251enc` and `\251too` both as "encoder", `\251cmt` and `\251inf`
// as "comment"): it shows the one it reads last, and the tag library writes the items in an order
// of its own, so that the key shows another of them after a save that kept them all. Those items
// are compared as stored (above). Nothing for a file that is not MP4. The system's text when a
// read fails.
Result<std::vector<std::string>> mp4_keys_of_several_items(const ByteImage& image, FileType type);

}  // namespace vedided::tags::internal
