/*
 * Loads and stores the ignored duplicate groups of a library as compact JSON in `_data`. Reading
 * gives a list or nothing and drops the cause of a failure. Writing first checks that the present
 * file still reads as a list, renames it aside if not, and then replaces it whole. No lock is
 * taken here, so a caller's read-change-write cycle is its own to serialise.
 */
#include "library/duplicate_stores/ignored_duplicates.h"

#include <cerrno>
#include <utility>

#include "common/json/path_field.h"
#include "library/data_file.h"

namespace vedided::library {
namespace {

using json::field;

DataFile list_file(const LibraryFolder& folder) {
  return DataFile(folder, kIgnoredDuplicatesFileName);
}

// The list of a file's text; {version 1, no items} when it does not parse.
IgnoredDuplicatesList parsed(const fs::FileBuffer& text) {
  Result<IgnoredDuplicatesList> list =
      json::read_nul_terminated<IgnoredDuplicatesList>(text.view());
  return list ? std::move(*list) : IgnoredDuplicatesList{};
}

// True when something stands at the file's name but does not read as a list (a link out of the
// library is refused, not unreadable).
bool unreadable(const DataFile& file) {
  Result<std::optional<fs::FileBuffer>> text = file.read_text();
  // A link out of the library or a folder that failed to open leaves nothing to move, so both
  // answer false and the later replace reports the error. Other failures, such as a file above its
  // size limit, answer true.
  if (!text) return text.error_number() != EXDEV && file.folder().ok();
  return text->has_value() &&
         !json::read_nul_terminated<IgnoredDuplicatesList>((*text)->view()).ok();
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

IgnoredDuplicatesList read_ignored_duplicates(const LibraryFolder& folder) {
  return read_ignored_duplicates_if_present(folder).value_or(IgnoredDuplicatesList{});
}

std::optional<IgnoredDuplicatesList> read_ignored_duplicates_if_present(
    const LibraryFolder& folder) {
  Result<std::optional<fs::FileBuffer>> text = list_file(folder).read_text();
  // A missing file and a failed read both give nothing, but text that does not parse gives an
  // empty list.
  if (!text || !text->has_value()) return std::nullopt;
  return parsed(**text);
}

Status write_ignored_duplicates(const LibraryFolder& folder, const IgnoredDuplicatesList& list) {
  DataFile file = list_file(folder);
  // This must precede the replace, which would otherwise overwrite the unreadable bytes; when the
  // move fails, nothing is written.
  if (unreadable(file)) {
    Result<std::optional<std::string>> moved = file.set_aside();
    if (!moved) return Error{"cannot move the unreadable list aside: " + moved.error()};
  }
  const std::string text = list.serialize();
  return file.replace([&](fs::TempFile& out) { (void)out.write(text); });
}

}  // namespace vedided::library
