// Pushing one local file to a peer (POST /upload/{encoded path}): streamed from disk with its
// length stated in advance, no content type, no time limit. Blocking: run on the blocking pool.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace vedided::wifi {

// Errors: "read file failed: {}" (no regular file to read, or it broke off or shrank while it
// was sent), "upload request failed: {}" (bad address, no connection, the connection dropped),
// "upload failed: {}" (a status outside 2xx, as "500 Internal Server Error").
Status send_file_to_device(const std::string& device_ip, std::uint16_t device_port,
                           const std::string& file_path, const std::string& rel_path);

}  // namespace vedided::wifi
