// The Wi-Fi wire records and command results with their JSON forms: written compactly with every
// key in declaration order (an absent optional as null); read by the strict record reader (exact
// keys, unknown keys skipped, a repeated key refused, the array form by position). Plain values,
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json.h"
#include "common/result.h"

namespace vedided::wifi {

// One device taking part in the exchange: the discovery datagram, a peer-cache entry, a
// manifest's `device`.
struct WifiDeviceInfo {
  std::string id;
  std::string name;
  std::string ip;
  std::uint16_t port = 0;
  std::string device_type;
  std::uint64_t last_seen = 0;  // ms since the Unix epoch; 0 = unknown
  std::vector<std::string> sync_capabilities;

  static const json::Record& json_record();
  std::string serialize() const;
  // One whole document (JSON white space around it only); text or raw bytes alike.
  static Result<WifiDeviceInfo> deserialize(std::string_view bytes);
  bool operator==(const WifiDeviceInfo&) const = default;
};

// One of the phone's files with the hash of its content (GET /batch-hash).
struct BatchHashResult {
  std::string rel_path;
  std::string hash;

  static const json::Record& json_record();
  std::string serialize() const;
  // The whole reply body: one array of records; the first bad element fails the whole list.
  static Result<std::vector<BatchHashResult>> deserialize_list(std::string_view bytes);
  bool operator==(const BatchHashResult&) const = default;
};

// The page's record of a running push or pull, kept by the service.
struct WifiSyncProgress {
  bool is_syncing = false;
  std::string direction;
  std::string current_file;
  std::uint32_t completed = 0;
  std::uint32_t total = 0;
  std::uint32_t failed = 0;
  std::string device_name;

  static const json::Record& json_record();
  bool operator==(const WifiSyncProgress&) const = default;
};

// One file of a library as a device lists it.
struct WifiLibraryFile {
  std::string rel_path;
  std::string abs_path;
  std::uint64_t size = 0;
  std::uint64_t last_modified = 0;  // ms since the Unix epoch
  std::string kind;                 // "audio", "lyric" or "state" in our own listing
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration;
  std::optional<std::string> format;

  static const json::Record& json_record();
  void serialize(std::string& out) const;  // appends
  static Result<WifiLibraryFile> deserialize(std::string_view bytes);
  bool operator==(const WifiLibraryFile&) const = default;
};

// One device's whole offer.
struct WifiSyncManifest {
  WifiDeviceInfo device;
  std::string root_name;
  std::uint64_t generated_at = 0;
  std::vector<WifiLibraryFile> files;

  static const json::Record& json_record();
  std::string serialize() const;
  static Result<WifiSyncManifest> deserialize(std::string_view bytes);
  bool operator==(const WifiSyncManifest&) const = default;
};

// An answer of wifi_check_existing_files.
struct WifiExistingFile {
  std::string rel_path;
  bool exists = false;
  std::uint64_t size = 0;

  static const json::Record& json_record();
};

// The answer of wifi_download_file_from_device.
struct WifiDownloadResult {
  std::string status;  // "skipped", "duplicate_skipped" or "downloaded"
  std::optional<std::string> existing_path;

  static const json::Record& json_record();
};

}  // namespace vedided::wifi
