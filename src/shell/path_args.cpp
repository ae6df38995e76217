/*
 * Reads path arguments from JSON and refuses those holding a NUL character, which would cut the
 * path short wherever it is passed on as a C string.
 */
#include <string>
#include <vector>

#include "common/json/path_field.h"
#include "shell/arg_kinds.h"

namespace vedided::shell {
namespace {

constexpr const char* kNulInPath = "the path contains a NUL character";

}  // namespace

Result<std::string> PathRead::operator()(nlohmann::json& member) const {
  Result<std::string> text = json::read_value<std::string>(member);
  if (text && json::has_nul(*text)) return Error{kNulInPath};
  return text;
}

Result<std::vector<std::string>> PathListRead::operator()(nlohmann::json& member) const {
  Result<std::vector<std::string>> list = json::read_value<std::vector<std::string>>(member);
  if (!list) return list;
  // One bad entry fails the whole list; an empty list passes.
  for (const std::string& text : *list) {
    if (json::has_nul(text)) return Error{kNulInPath};
  }
  return list;
}

}  // namespace vedided::shell
