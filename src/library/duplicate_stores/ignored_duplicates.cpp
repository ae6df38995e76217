#include "library/duplicate_stores/ignored_duplicates.h"

#include <system_error>
#include <utility>

#include "common/fs.h"
#include "common/json/path_field.h"
#include "common/text.h"

namespace vedided::library {
namespace {

using json::field;

// The file's whole text, or why it cannot be read (UTF-8 required).
Result<std::string> load_text(const std::filesystem::path& path) {
  Result<std::string> text = fs::read_file(path);
  if (!text) return std::move(text).take_error();
  if (!text::is_valid_utf8(*text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

// The list in the file at `path`, or why it does not read.
Result<IgnoredDuplicatesList> load(const std::filesystem::path& path) {
  Result<std::string> text = load_text(path);
  if (!text) return std::move(text).take_error();
  return json::read_text<IgnoredDuplicatesList>(*text);
}

// Moves an unreadable file out of the way under a name that no other file has.
Status set_aside(const std::filesystem::path& path) {
  Result<fs::Path> moved = fs::set_aside_unreadable(path);
  if (!moved) return Error{"cannot move the unreadable list aside: " + moved.error()};
  return ok_status();
}

}  // namespace

const json::Record& IgnoredDuplicate::json_record() {
  static const json::Record r("IgnoredDuplicate",
                              {
                                  field<&IgnoredDuplicate::group_id>("groupId"),
                                  field<&IgnoredDuplicate::reason>("reason"),
                                  json::path_field<&IgnoredDuplicate::file_paths>("filePaths"),
                                  field<&IgnoredDuplicate::ignored_at>("ignoredAt"),
                              });
  return r;
}

const json::Record& IgnoredDuplicatesList::json_record() {
  static const json::Record r("IgnoredDuplicatesList",
                              {
                                  field<&IgnoredDuplicatesList::version>("version"),
                                  field<&IgnoredDuplicatesList::items>("items"),
                              });
  return r;
}

std::string IgnoredDuplicatesList::serialize() const {
  std::string out;
  out.reserve(128);
  json::append_text(out, *this, json::Layout::kCompact);
  return out;
}

IgnoredDuplicatesList read_ignored_duplicates(std::string_view library_root) {
  Result<IgnoredDuplicatesList> list = load(ignored_duplicates_path(library_root));
  return list ? std::move(*list) : IgnoredDuplicatesList{};
}

std::optional<IgnoredDuplicatesList> read_ignored_duplicates_if_present(
    std::string_view library_root) {
  Result<std::string> text = load_text(ignored_duplicates_path(library_root));
  if (!text) return std::nullopt;
  Result<IgnoredDuplicatesList> list = json::read_text<IgnoredDuplicatesList>(*text);
  return list ? std::move(*list) : IgnoredDuplicatesList{};
}

bool ignored_duplicates_unreadable(std::string_view library_root) {
  const std::filesystem::path path = ignored_duplicates_path(library_root);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return false;
  return !load(path).ok();
}

Status write_ignored_duplicates(std::string_view library_root, const IgnoredDuplicatesList& list) {
  const std::filesystem::path path = ignored_duplicates_path(library_root);
  if (ignored_duplicates_unreadable(library_root)) VEDIDED_RETURN_IF_ERROR(set_aside(path));
  return fs::atomic_write_file(path, list.serialize());
}

}  // namespace vedided::library
