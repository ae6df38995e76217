// download_cover_image: GETs an image address (http or https only, redirects included) and gives
// its bytes as the page's JSON array of numbers. Fails with "创建 HTTP 客户端失败: {}",
// "下载封面失败: {}", "下载封面失败: HTTP {}" or "读取封面数据失败: {}". Blocking: run it on the
// blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/http/client.h"
#include "common/result.h"

namespace vedided::online_metadata {

// A cover body larger than this is refused while it is read.
inline constexpr size_t kMaxCoverBytes = 32u * 1024u * 1024u;

// 30 s for the whole request, 15 s to connect, the metadata user agent.
http::ClientOptions cover_download_client_options();

// "[1,2,255]": the bytes as decimal numbers, compact.
std::string byte_array_json(std::string_view bytes);

Result<std::string> download_cover_image(const http::ClientOptions& options, const std::string& url,
                                         size_t max_bytes = kMaxCoverBytes);

}  // namespace vedided::online_metadata
