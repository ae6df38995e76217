// DuplicateReason: why tracks form a duplicate group, read and written as one of the JSON strings
// "fileHash", "acoustId", "metadata", "fileName", "fingerprintSimilar" (compared exactly). Readers
// also take the one-member object form {"metadata": null}. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json/json.h"
#include "common/result.h"

namespace vedided::library {

struct DuplicateReason {
  enum Value : std::uint8_t { kFileHash, kAcoustId, kMetadata, kFileName, kFingerprintSimilar };

  constexpr DuplicateReason() = default;
  constexpr DuplicateReason(Value v) : value(v) {}    // NOLINT: a reason is its value
  constexpr operator Value() const { return value; }  // NOLINT: switch and compare directly

  // The value whose JSON string is `name`; else "unknown variant `{name}`, expected one of ...".
  static Result<DuplicateReason> from_name(std::string_view name);
  // From an in-memory value: a string or a one-member object whose value is null. Errors:
  // "invalid type: {found}, expected string or map", "invalid value: map, expected map with a
  // single key", "invalid type: {found}, expected unit" and the unknown-variant text.
  static Result<DuplicateReason> from_value(const nlohmann::json& value);
  // From JSON text: the same forms and errors, with the reader's " at line L column C".
  static Result<DuplicateReason> from_text(std::string_view text);
  // The `reason` argument of ignore_duplicate_group, as from_value reads it; the dispatcher puts
  // "invalid args `reason` for command `ignore_duplicate_group`: " before a failure's text.
  static Result<DuplicateReason> from_argument(const nlohmann::json& reason);

  Value value = kFileHash;
};

// The JSON strings, by value.
inline constexpr std::array<std::string_view, 5> kDuplicateReasonNames = {
    "fileHash", "acoustId", "metadata", "fileName", "fingerprintSimilar"};

}  // namespace vedided::library

namespace vedided::json {

// Lets DuplicateReason be a record field, a list element and a dispatcher argument kind.
template <>
struct Codec<library::DuplicateReason>
    : EnumCodec<library::DuplicateReason, library::kDuplicateReasonNames,
                library::DuplicateReason::Value> {};

}  // namespace vedided::json
