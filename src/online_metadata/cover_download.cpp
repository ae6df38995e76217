/*
 * Downloads an image and writes its bytes as the text of a JSON number array. The encoder takes
 * ready-made text for each byte from a table, writes it through a raw pointer into a buffer sized
 * for the worst case, and trims the buffer at the end.
 */
#include "online_metadata/cover_download.h"

#include <array>
#include <chrono>

#include "common/http/status_text.h"
#include "online_metadata/service_reply.h"

namespace vedided::online_metadata {
namespace {

// `length` counts the comma, so it runs from 2 to 4; "255," fills `text` with no terminating zero.
struct ByteText {
  char text[4];
  uint8_t length;
};

// "0" to "255" followed by the separating comma, made once.
const std::array<ByteText, 256>& byte_texts() {
  static const std::array<ByteText, 256> table = [] {
    std::array<ByteText, 256> t{};
    for (int b = 0; b < 256; ++b) {
      std::string s = std::to_string(b) + ",";
      t[b].length = static_cast<uint8_t>(s.size());
      for (size_t i = 0; i < s.size(); ++i) t[b].text[i] = s[i];
    }
    return t;
  }();
  return table;
}

}  // namespace

http::ClientOptions cover_download_client_options() {
  return metadata_client_options(std::chrono::seconds(30), std::chrono::seconds(15));
}

std::string byte_array_json(std::string_view bytes) {
  const auto& table = byte_texts();
  std::string out;
  // Four characters per byte at most, plus two brackets: bytes 1, 2, 255 reserve 14, and [1,2,255]
  // uses 9.
  out.resize(bytes.size() * 4 + 2);
  char* p = out.data();
  *p++ = '[';
  for (char c : bytes) {
    // Where char is signed, 0xFF would be a negative index without the cast.
    const ByteText& t = table[static_cast<uint8_t>(c)];
    // Surplus zeros are overwritten by the next text or cut off by the final resize.
    for (uint8_t i = 0; i < 4; ++i) p[i] = t.text[i];  // fixed-width copy; the length decides
    p += t.length;
  }
  // With no bytes there is no comma, and stepping back would erase the opening bracket.
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

Result<std::string> download_cover_image(const http::ClientOptions& options, const std::string& url,
                                         size_t max_bytes) {
  Result<http::Client> client = make_client(options);
  if (!client) return std::move(client).take_error();
  http::Request request;
  request.url = url;
  request.max_body_bytes = max_bytes;
  Result<http::Response> response = client->send(request);
  if (!response) return Error{"下载封面失败: " + response.error()};
  if (!response->success())
    return Error{"下载封面失败: HTTP " + http::status_text(response->status)};
  if (response->body_error) return Error{"读取封面数据失败: " + *response->body_error};
  return byte_array_json(response->body);
}

}  // namespace vedided::online_metadata
