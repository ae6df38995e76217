// Internal to the tags module (TagLib types): freeform MP4 items (`----`) whose mean or name holds
// a colon, as iTunes CD rips identified through an online CD database carry
// "----:com.apple.iTunes:UFIDhttp://www.cddb.com/id3/taginfo1.html". The tag library keys a
// freeform item by "----:", its mean, ":" and its name, and writes only a key that splits at its
// colons into exactly those three parts: it drops such an item on every save. Before it saves,
// such an item is moved to a key of the same length with no colon in its mean or name; after,
// the mean and name it wrote there are put back as stored, in place (the same lengths: nothing
// else moves). One thread at a time.
#pragma once

#include <string>
#include <vector>

#include <taglib/tag.h>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

// The freeform items moved to keys the tag library writes, each with its stored mean and name.
struct HeldFreeformNames {
  struct Held {
    std::string mean, name;                  // as stored
    std::string written_mean, written_name;  // as the tag library writes them
  };
  std::vector<Held> held;
};

// `primary` is the tag library's primary tag of the MP4 file `stream` reads (anything else, or a
// file of another type, holds nothing). Errors: the system's text when a read fails.
Result<HeldFreeformNames> hold_freeform_names(FileType type, const EditStream& stream,
                                              TagLib::Tag* primary);

// After the tag library saved: every held item's mean and name written back as stored into the
// new file the stream describes. An item the new file does not hold under the written names is
// left to the item check. Errors: the system's text when a read fails.
Status put_back_freeform_names(const HeldFreeformNames& names, EditStream& stream);

}  // namespace vedided::tags::internal
