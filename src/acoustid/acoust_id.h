// The acoustic fingerprint of one audio file: the codes of its 16 kHz mono signal and their
// SHA-256 as the acoustic id. compute_acoust_id keeps no state between calls and may run on many
// threads at once; failures come back as the error texts below, nothing is ever written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace vedided::acoustid {

struct AcoustIdResult {
  std::string id;               // 64 lowercase hex digits
  std::vector<uint32_t> codes;  // one 15-bit code per analysis frame, in time order
  double duration = 0;          // seconds from the container's declared length, else 0
};

// Errors: "open file failed: {}", "probe format failed: {}", "no audio track found",
// "unknown sample rate", "unsupported sample rate: {}", "create decoder failed: {}",
// "no audio data decoded", "audio too short".
Result<AcoustIdResult> compute_acoust_id(const std::filesystem::path& path);

// The reply of generate_acoust_id_command, serialised as {"id", "duration"} in that order.
struct AcoustIdReply {
  std::string id;
  double duration = 0;
};

// Body of the synchronous command generate_acoust_id_command (argument absPath). Errors:
// "文件不存在" when nothing exists at the path, "声纹计算失败: {}" wrapping the text above.
Result<AcoustIdReply> generate_acoust_id_command(const std::string& abs_path);

}  // namespace vedided::acoustid
