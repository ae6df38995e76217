/*
 * Turns names, in-memory JSON and JSON text into a DuplicateReason, the JSON forms through its
 * Codec, which uses the same name table as from_name.
 */
#include "library/duplicate_stores/duplicate_reason.h"

#include <nlohmann/json.hpp>

namespace vedided::library {

Result<DuplicateReason> DuplicateReason::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kDuplicateReasonNames.size(); ++i) {
    // The index becomes the value, so the table must keep the enum's order: "metadata" at 2 is
    // kMetadata.
    if (kDuplicateReasonNames[i] == name) return DuplicateReason(static_cast<Value>(i));
  }
  return Error{json::unknown_variant(name, kDuplicateReasonNames)};
}

Result<DuplicateReason> DuplicateReason::from_value(const nlohmann::json& value) {
  return json::read_value<DuplicateReason>(value);
}

Result<DuplicateReason> DuplicateReason::from_text(std::string_view text) {
  return json::read_text<DuplicateReason>(text);
}

Result<DuplicateReason> DuplicateReason::from_argument(const nlohmann::json& reason) {
  return from_value(reason);
}

}  // namespace vedided::library
