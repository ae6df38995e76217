// The pull side of the Wi-Fi client: which of a peer's files hold content the library lacks
// (GET /batch-hash), and the download of one file into the library (GET /download/{encoded}).
// Blocking: run on the blocking pool. Any thread; calls share only the library hash index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "wifi_transfer/phone_client.h"
#include "wifi_transfer/records.h"

namespace vedided::wifi {

// The peer's entries whose hash the library's index does not hold, in the peer's order.
// The reply's status is not looked at: whatever it is, its body is read as the list.
// Errors: "fetch batch-hash failed: {}" (bad address, no answer in time),
// "parse batch-hash failed: {}" (body broken off, over the limit, or not a list of entries).
// The index is read through `env`.
Result<std::vector<BatchHashResult>> filter_new_phone_files(const std::string& device_ip,
                                                            std::uint16_t device_port,
                                                            const std::string& library_root,
                                                            fs::FsEnv& env,
                                                            const PhoneClientLimits& limits = {});

struct DownloadRequest {
  std::string device_ip;
  std::uint16_t device_port = 0;
  std::string rel_path;
  std::string save_path;
  std::string library_root;
  bool skip_if_exists = false;
};

// The components of `path`, '/' and '\' both separating, empty and "." parts dropped, each ".."
// removing the part before it; nothing when a ".." has nothing left to remove. `absolute` tells
// whether the text began with a separator.
struct PathParts {
  bool absolute = false;
  std::vector<std::string> parts;
};
std::optional<PathParts> path_parts(std::string_view path);

// Steps: the root check (the save path, as written, must lie inside the library root: more parts
// than the root, beginning with all of the root's or of the root's canonical path, and no NUL),
// the skip of a non-empty existing target, the address check, the request,
// its status, the body streamed to an unnamed temporary (fs::TempFile) in the deepest existing
// folder of the way, its quick hash, the duplicate test against the library's index (which pulled
// files never enter), the parent folders, the temporary put in place over the save path in one
// rename: through a link standing there to its target inside the root (the link stays), keeping
// the attributes of a file it replaces. Folders and names are reached by descriptor beneath the
// root at the moment each is used; every file-system call goes through `env`. Errors:
// "path escape blocked", "canonicalize root failed: {}", "canonicalize parent failed: {}",
// "download request failed: {}", "download failed: {}" (as "404 Not Found"),
// "read response failed: {}", "create parent failed: {}", "write file failed: {}".
Result<WifiDownloadResult> download_file_from_device(const DownloadRequest& request, fs::FsEnv& env,
                                                     const PhoneClientLimits& limits = {});

}  // namespace vedided::wifi
