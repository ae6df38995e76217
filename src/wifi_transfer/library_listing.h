// The library as offered to the phone: every audio and lyric file under the root plus the two
// state files of `_data`, sorted by relPath; the manifest around it; and the check which of the
// phone's file names the library already holds. Every call reads the disk again, walking it from
// the library folder opened once (library_folder.h: a root swapped for a link is refused rather
// than listed); the state files are looked at beneath it (data_file.h), so one that leads out of
// the library is not offered. Nothing is cached and no lock is taken. Any thread (the commands
// run on the main thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "wifi_transfer/records.h"

namespace vedided::wifi {

// The listing as its reply text, the compact JSON array of its WifiLibraryFile records written
// straight from the walk. Errors: "canonicalize library root failed: {}", "read dir failed: {}",
// "read dir entry failed: {}" (the cause from the system). `filter_dir` keeps walked files whose
// relPath starts with it ('\' read as '/'); empty or absent keeps all; the state entries are
// always added.
Result<std::string> library_files_json(const std::string& library_root,
                                       const std::optional<std::string>& filter_dir);

// The manifest in two parts whose concatenation is its text as WifiSyncManifest::serialize
// writes it, so that requests of an unchanged library can share the large part while each
// carries its own time. The head: `device` (unchanged), the root's last name ("Library" when it
// has none), `generated_at` (taken before the listing is made) and the "files" key.
std::string manifest_head(const std::filesystem::path& root, const WifiDeviceInfo& device,
                          std::uint64_t generated_at);
// The rest: the unfiltered listing and the closing brace, for the canonical `root` of a running
// service, which is not resolved again by name: a root that a link has replaced since fails
// ("read dir failed: {}"), as does one that is gone ("canonicalize library root failed: {}").
Result<std::string> manifest_listing(const std::filesystem::path& root);

// The last name of the root path ("Library" when it has none).
std::string root_display_name(const std::string& library_root);

// For each of `rel_paths`, in order: whether a file of that last name (full Unicode lower-casing,
// folders ignored) lies in the library, and its size. `_data` and `_from_mobile` folders are
// skipped at every depth; the root's `_from_mobile` is walked last, so its files win. No errors.
std::vector<WifiExistingFile> check_existing_files(const std::string& library_root,
                                                   const std::vector<std::string>& rel_paths);

}  // namespace vedided::wifi
