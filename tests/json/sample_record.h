// A small record that uses every kind of field the framework offers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json/json.h"

namespace vedided::json::testing {

// Every field but name may be missing from the input. Sample nests this record both as a single
// member and as list elements.
struct Inner {
  std::string name;
  std::optional<std::string> color;
  bool on = false;

  // Sample's defaulted comparison needs this one, since it compares its inner and items members
  // through it.
  bool operator==(const Inner&) const = default;
  static const Record& json_record() {
    // Built on the first call and shared by later ones. The list order is the order of writing and
    // the place of each field in the array form: ["m",null,true] gives name, color, on.
    static const Record r("Inner", {
                                       field<&Inner::name>("name"),
                                       field<&Inner::color>("color", kDefaulted),
                                       field<&Inner::on>("on", kDefaulted),
                                   });
    return r;
  }
};

struct Sample {
  std::string id;
  std::optional<std::string> title;
  std::uint32_t count = 0;
  std::uint64_t size = 0;
  std::int64_t order = 0;
  std::int32_t version = 0;
  std::uint16_t port = 0;
  // Without kOmitIfAbsent an empty duration is written as null, while an empty title or extra
  // leaves out its key.
  std::optional<double> duration;
  bool enabled = false;
  Inner inner;
  std::vector<Inner> items;
  std::vector<std::string> labels;
  std::map<std::string, std::vector<std::string>> groups;
  std::map<std::string, std::string> stories;
  std::optional<nlohmann::json> extra;

  // A NaN duration makes a record unequal to its own copy, so use finite values when comparing
  // whole records.
  bool operator==(const Sample&) const = default;
  static const Record& json_record() {
    // A new member must be listed here as well, or it is neither read nor written yet still takes
    // part in ==. Putting it anywhere but the end shifts the positions used by array input.
    static const Record r("Sample", {
                                        field<&Sample::id>("id"),
                                        field<&Sample::title>("title", kOptional, kOmitIfAbsent),
                                        field<&Sample::count>("count"),
                                        field<&Sample::size>("size"),
                                        field<&Sample::order>("order"),
                                        field<&Sample::version>("version"),
                                        field<&Sample::port>("port"),
                                        field<&Sample::duration>("duration", kOptional),
                                        field<&Sample::enabled>("enabled", kDefaulted),
                                        field<&Sample::inner>("inner"),
                                        field<&Sample::items>("items"),
                                        field<&Sample::labels>("labels", kDefaulted),
                                        field<&Sample::groups>("groups", kDefaulted),
                                        field<&Sample::stories>("stories", kDefaulted),
                                        field<&Sample::extra>("extra", kDefaulted, kOmitIfAbsent),
                                    });
    return r;
  }
};

// The required members only, in declaration order.
inline constexpr const char* kMinimal =
    R"({"id":"a","count":1,"size":2,"order":-3,"version":4,"port":5,"inner":{"name":"n"},)"
    R"("items":[]})";

}  // namespace vedided::json::testing
