// What one tag answers by generic key (TagFields), copied out of the file that held it, so that it
// can be kept after that file is closed. Value type; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tags/tagged_file.h"

namespace vedided::tags {

class TagFieldsCopy final : public TagFields {
 public:
  // The answers of `tag`; of no tag at all (every field absent) when null.
  explicit TagFieldsCopy(const TagFields* tag);

  TagType type() const override { return type_; }
  std::optional<std::string> text(ItemKey key) const override;

 private:
  TagType type_ = TagType::kId3v2;
  std::array<std::optional<std::string>, static_cast<size_t>(ItemKey::kComment) + 1> texts_;
};

}  // namespace vedided::tags
