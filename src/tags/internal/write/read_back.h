// Internal to the tags module (TagLib types): whether the new file a save describes shows what the
// edit wrote, before anything reaches the disk. What the scan's reader gives for every key the
// edit names (and for the primary tag's pictures when it sets a cover) is taken from the tag as
// the edit left it in memory; the new file, read by the same reader from the EditStream's pieces,
// must give the same. An MPEG or ADTS file's ID3v2 tag must also start the new file. Blocking;
// one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/taglib/taglib_open.h"
#include "tags/internal/write/edit_stream.h"
#include "tags/picture.h"
#include "tags/tag_fields_copy.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {

class ExpectedReadBack {
 public:
  // Taken after the edit was applied to `primary`, the primary tag of `opened`, and before the
  // tag library saves it.
  static ExpectedReadBack of(const TagEdit& edit, const OpenedTaglibFile& opened,
                             const FoundTag& primary);

  // Reads the new file that `stream` describes as `type`. Errors: kReadBackDiffers (the file no
  // longer reads, or a value or the pictures differ), kTagNotAtStart, the system's text when a
  // read fails. On success `read`, when given, receives what the new file's primary tag answers
  // (what the scan's reader will read of the saved file).
  Status check(FileType type, const EditStream& stream,
               std::optional<TagFieldsCopy>* read = nullptr) const;

 private:
  std::vector<std::pair<ItemKey, std::optional<std::string>>> texts_;
  std::optional<std::vector<Picture>> pictures_;  // only when the edit sets a cover
};

}  // namespace vedided::tags::internal
