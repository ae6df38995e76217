/*
 * Binds the wire records to their JSON keys and leaves the reading and writing to the shared json
 * functions. Each table is a function-local static, built once on the first call and safe to reach
 * from several threads. The serialize and deserialize methods hold no code per field, so a new
 * member reaches the wire only when it is added to its table. The order of the entries is part of
 * the format, because the array form is read by position.
 */
#include "wifi_transfer/records.h"

namespace vedided::wifi {

// Only the last two fields are marked as defaulted, so an array form may end after deviceType. A
// new optional field belongs at the end: put earlier, it would shift the position of those behind
// it.
const json::Record& WifiDeviceInfo::json_record() {
  static const json::Record r(
      "WifiDeviceInfo",
      {json::field<&WifiDeviceInfo::id>("id"), json::field<&WifiDeviceInfo::name>("name"),
       json::field<&WifiDeviceInfo::ip>("ip"), json::field<&WifiDeviceInfo::port>("port"),
       json::field<&WifiDeviceInfo::device_type>("deviceType"),
       json::field<&WifiDeviceInfo::last_seen>("lastSeen", json::kDefaulted),
       json::field<&WifiDeviceInfo::sync_capabilities>("syncCapabilities", json::kDefaulted)});
  return r;
}

std::string WifiDeviceInfo::serialize() const { return json::write_text(*this); }

Result<WifiDeviceInfo> WifiDeviceInfo::deserialize(std::string_view bytes) {
  // The bounded reader: a NUL byte after the record is a character like any other, not an end.
  return json::read_text<WifiDeviceInfo>(bytes);
}

// Neither field is defaulted: a hash without its path, or a path without its hash, is of no use to
// a comparison.
const json::Record& BatchHashResult::json_record() {
  static const json::Record r("BatchHashResult",
                              {json::field<&BatchHashResult::rel_path>("relPath"),
                               json::field<&BatchHashResult::hash>("hash")});
  return r;
}

std::string BatchHashResult::serialize() const { return json::write_text(*this); }

// The vector is read as one value with the record's table applied to its elements, so the caller
// gets a complete list or an error, not the elements before a bad one.
Result<std::vector<BatchHashResult>> BatchHashResult::deserialize_list(std::string_view bytes) {
  return json::read_text<std::vector<BatchHashResult>>(bytes);
}

// The page reads these keys, so renaming a member is harmless as long as its string here stays the
// same. No field is defaulted.
const json::Record& WifiSyncProgress::json_record() {
  static const json::Record r("WifiSyncProgress",
                              {json::field<&WifiSyncProgress::is_syncing>("isSyncing"),
                               json::field<&WifiSyncProgress::direction>("direction"),
                               json::field<&WifiSyncProgress::current_file>("currentFile"),
                               json::field<&WifiSyncProgress::completed>("completed"),
                               json::field<&WifiSyncProgress::total>("total"),
                               json::field<&WifiSyncProgress::failed>("failed"),
                               json::field<&WifiSyncProgress::device_name>("deviceName")});
  return r;
}

const json::Record& WifiLibraryFile::json_record() {
  // The optional fields are defaulted so that the array form may leave them off its end.
  static const json::Record r(
      "WifiLibraryFile", {json::field<&WifiLibraryFile::rel_path>("relPath"),
                          json::field<&WifiLibraryFile::abs_path>("absPath"),
                          json::field<&WifiLibraryFile::size>("size"),
                          json::field<&WifiLibraryFile::last_modified>("lastModified"),
                          json::field<&WifiLibraryFile::kind>("kind"),
                          json::field<&WifiLibraryFile::title>("title", json::kDefaulted),
                          json::field<&WifiLibraryFile::artist>("artist", json::kDefaulted),
                          json::field<&WifiLibraryFile::album>("album", json::kDefaulted),
                          json::field<&WifiLibraryFile::duration>("duration", json::kDefaulted),
                          json::field<&WifiLibraryFile::format>("format", json::kDefaulted)});
  return r;
}

// Text already in `out` stays in front of the record, so a caller can build a long listing in one
// buffer without a temporary string for each file. Separators between records are the caller's
// part.
void WifiLibraryFile::serialize(std::string& out) const { json::append_text(out, *this); }

Result<WifiLibraryFile> WifiLibraryFile::deserialize(std::string_view bytes) {
  return json::read_text<WifiLibraryFile>(bytes);
}

// The device and the files are records themselves, so a key changed in the table of WifiDeviceInfo
// or WifiLibraryFile changes the manifest as well.
const json::Record& WifiSyncManifest::json_record() {
  static const json::Record r("WifiSyncManifest",
                              {json::field<&WifiSyncManifest::device>("device"),
                               json::field<&WifiSyncManifest::root_name>("rootName"),
                               json::field<&WifiSyncManifest::generated_at>("generatedAt"),
                               json::field<&WifiSyncManifest::files>("files")});
  return r;
}

std::string WifiSyncManifest::serialize() const {
  std::string out;
  // An estimate that spares repeated growth on large libraries: 256 bytes for the head and 160 for
  // each file, so 1000 files reserve 160256 bytes. Longer paths or titles only make the string
  // grow further; the result does not depend on the guess.
  out.reserve(256 + files.size() * 160);
  json::append_text(out, *this);
  return out;
}

Result<WifiSyncManifest> WifiSyncManifest::deserialize(std::string_view bytes) {
  return json::read_text<WifiSyncManifest>(bytes);
}

const json::Record& WifiExistingFile::json_record() {
  static const json::Record r("WifiExistingFile",
                              {json::field<&WifiExistingFile::rel_path>("relPath"),
                               json::field<&WifiExistingFile::exists>("exists"),
                               json::field<&WifiExistingFile::size>("size")});
  return r;
}

// The path is both optional and defaulted: a plain download leaves it unset and it is written as
// null, while a reader accepts a record without it.
const json::Record& WifiDownloadResult::json_record() {
  static const json::Record r(
      "WifiDownloadResult",
      {json::field<&WifiDownloadResult::status>("status"),
       json::field<&WifiDownloadResult::existing_path>("existingPath", json::kDefaulted)});
  return r;
}

}  // namespace vedided::wifi
