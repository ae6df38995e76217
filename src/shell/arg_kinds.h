// The argument kinds of commands: each factory takes the argument's camelCase key and reads the
// member of that name with the JSON core's typed readers, whose error texts become the cause in
// "invalid args `{key}` for command `{command}`: {cause}".
//
//   kind                factory                         body parameter
//   text                text("title")                   std::string
//   path                path("absPath")                 std::string
//   optional text       opt_text("title")               std::optional<std::string>
//   optional path       opt_path("filterDir")           std::optional<std::string>
//   flag                flag("deleteLyric")             bool
//   optional flag       opt_flag("skipIfExists")        std::optional<bool>
//   optional number     opt_number("duration")          std::optional<double>
//   optional count      opt_count("trackNumber")        std::optional<uint32_t>
//   port                port("devicePort")              uint16_t
//   path list           path_list("absPaths")           std::vector<std::string>
//   bytes               bytes("imageData")              std::vector<uint8_t>
//   optional text map   opt_text_map("mergeTagsFor")    std::optional<std::map<string, string>>
//   JSON value          json_value("state")             nlohmann::json (null passed on)
//   record X            record<X>("next")               X
//   record list X       record_list<X>("items")         std::vector<X>
//   DuplicateReason     record<DuplicateReason>("reason")  (any type with a json Codec)
//
// The path kinds are text that names a file or folder: a text holding a NUL is refused with the
// cause "the path contains a NUL character" before the body runs, since the system would end the
// name at the NUL and act on another file. A new file name (`fileName`, `targetName`) is text:
// the body vets it by the name rule, which refuses control characters, NUL included.
//
// record / record_list use X's json Codec, or a reader `Result<X>(const nlohmann::json&)` given
// as second argument. Optional kinds give nothing for an absent or null member; required kinds
// reject an absent member ("command {command} missing required key {key}") and convert any
// present one, null included.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json.h"
#include "common/result.h"
#include "shell/command.h"

namespace vedided::shell {

// Reads a member with T's codec.
template <class T>
struct CodecRead {
  Result<T> operator()(nlohmann::json& member) const { return json::read_value<T>(member); }
};

// Reads a member with a caller's reader.
template <class T>
struct ReaderRead {
  Result<T> (*reader)(const nlohmann::json&);
  Result<T> operator()(nlohmann::json& member) const { return reader(member); }
};

// Each element with a caller's reader; a non-array is refused as the list codec refuses it.
template <class T>
struct ReaderListRead {
  Result<T> (*reader)(const nlohmann::json&);
  Result<std::vector<T>> operator()(nlohmann::json& member) const {
    if (!member.is_array()) {
      return Error{"invalid type: " + json::describe(member) + ", expected a sequence"};
    }
    std::vector<T> out;
    out.reserve(member.size());
    for (const nlohmann::json& element : member) {
      Result<T> item = reader(element);
      if (!item) return std::move(item).take_error();
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// Text that names a file or folder; a NUL inside is refused.
struct PathRead {
  Result<std::string> operator()(nlohmann::json& member) const;
};
struct PathListRead {
  Result<std::vector<std::string>> operator()(nlohmann::json& member) const;
};

// Takes the member as it is, moved out of the call's arguments.
struct TakeJson {
  Result<nlohmann::json> operator()(nlohmann::json& member) const { return std::move(member); }
};

template <class T>
using Required = RequiredArg<T, CodecRead<T>>;
template <class T>
using Optional = OptionalArg<T, CodecRead<T>>;

inline Required<std::string> text(std::string_view key) { return {key, {}}; }
inline Optional<std::string> opt_text(std::string_view key) { return {key, {}}; }
inline RequiredArg<std::string, PathRead> path(std::string_view key) { return {key, {}}; }
inline OptionalArg<std::string, PathRead> opt_path(std::string_view key) { return {key, {}}; }
inline RequiredArg<std::vector<std::string>, PathListRead> path_list(std::string_view key) {
  return {key, {}};
}
inline Required<bool> flag(std::string_view key) { return {key, {}}; }
inline Optional<bool> opt_flag(std::string_view key) { return {key, {}}; }
inline Optional<double> opt_number(std::string_view key) { return {key, {}}; }
inline Optional<uint32_t> opt_count(std::string_view key) { return {key, {}}; }
inline Required<uint16_t> port(std::string_view key) { return {key, {}}; }
inline Required<std::vector<uint8_t>> bytes(std::string_view key) { return {key, {}}; }
inline Optional<std::map<std::string, std::string>> opt_text_map(std::string_view key) {
  return {key, {}};
}
inline RequiredArg<nlohmann::json, TakeJson> json_value(std::string_view key) { return {key, {}}; }

template <class T>
Required<T> record(std::string_view key) {
  return {key, {}};
}
template <class T>
RequiredArg<T, ReaderRead<T>> record(std::string_view key,
                                     Result<T> (*reader)(const nlohmann::json&)) {
  return {key, {reader}};
}
template <class T>
Required<std::vector<T>> record_list(std::string_view key) {
  return {key, {}};
}
template <class T>
RequiredArg<std::vector<T>, ReaderListRead<T>> record_list(
    std::string_view key, Result<T> (*reader)(const nlohmann::json&)) {
  return {key, {reader}};
}

}  // namespace vedided::shell
