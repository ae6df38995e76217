/*
 * Builds the error text with which PathFieldOps refuses a NUL-holding string.
 */
#include "common/json/path_field.h"

namespace vedided::json {

std::string nul_in_path_message(std::string_view key) {
  std::string out = "`";
  out.append(key).append("` contains a NUL character");
  return out;
}

}  // namespace vedided::json
