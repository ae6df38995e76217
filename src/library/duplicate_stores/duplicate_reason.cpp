#include "library/duplicate_stores/duplicate_reason.h"

#include <array>

namespace vedided::library {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"fileHash", "acoustId", "metadata", "fileName",
                                                    "fingerprintSimilar"};

}  // namespace

std::string_view DuplicateReason::json_name() const {
  return value < kNames.size() ? kNames[value] : std::string_view("fileHash");
}

Result<DuplicateReason> DuplicateReason::from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return DuplicateReason(static_cast<Value>(i));
  }
  return Error{"unknown variant `" + std::string(name) +
               "`, expected one of `fileHash`, `acoustId`, `metadata`, `fileName`, "
               "`fingerprintSimilar`"};
}

Result<DuplicateReason> DuplicateReason::from_value(const nlohmann::json& value) {
  if (value.is_string()) return from_name(value.get_ref<const std::string&>());
  if (!value.is_object()) {
    return Error{"invalid type: " + json::describe(value) + ", expected string or map"};
  }
  if (value.size() != 1) return Error{"invalid value: map, expected map with a single key"};
  const auto member = value.begin();
  Result<DuplicateReason> reason = from_name(member.key());
  if (!reason) return reason;
  if (!member.value().is_null()) {
    return Error{"invalid type: " + json::describe(member.value()) + ", expected unit"};
  }
  return reason;
}

Result<DuplicateReason> DuplicateReason::from_text(std::string_view text) {
  return json::read_text<DuplicateReason>(text);
}

Result<DuplicateReason> DuplicateReason::from_argument(const nlohmann::json& reason) {
  return from_value(reason);
}

namespace duplicate_reason_detail {

Status convert(const nlohmann::json& value, DuplicateReason& out) {
  Result<DuplicateReason> reason = DuplicateReason::from_value(value);
  if (!reason) return std::move(reason).take_error();
  out = *reason;
  return ok_status();
}

}  // namespace duplicate_reason_detail

}  // namespace vedided::library
