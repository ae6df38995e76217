/*
 * Asks the tag for every key's text at construction; later lookups read the stored array and never
 * touch the tag.
 */
#include "tags/tag_fields_copy.h"

namespace vedided::tags {

TagFieldsCopy::TagFieldsCopy(const TagFields* tag) {
  if (tag == nullptr) return;
  type_ = tag->type();
  for (size_t i = 0; i < texts_.size(); ++i) texts_[i] = tag->text(static_cast<ItemKey>(i));
}

std::optional<std::string> TagFieldsCopy::text(ItemKey key) const {
  return texts_[static_cast<size_t>(key)];
}

}  // namespace vedided::tags
