/*
 * Streams one local file to a peer as the body of a single POST, reading it piece by piece into
 * the client's buffer. The file is opened and the address checked before a client is made, so bad
 * input fails early. The body callback shares the count of bytes sent and a read error text with
 * the code around it, and the result is judged after send: read error first, then transport error,
 * then HTTP status.
 */
#include "wifi_transfer/push.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/http/status_text.h"
#include "common/open_file.h"
#include "wifi_transfer/phone_client.h"

namespace vedided::wifi {

Status send_file_to_device(const std::string& device_ip, std::uint16_t device_port,
                           const std::string& file_path, const std::string& rel_path) {
  constexpr const char* kReadFailed = "read file failed: ";
  constexpr const char* kRequestFailed = "upload request failed: ";
  // Regular files only: the length goes out before the bytes, and a FIFO never hangs the call.
  Result<fs::OpenFile> file = fs::open_regular(file_path);
  if (!file) return Error{kReadFailed + file.error()};
  if (Status host = check_device_host(device_ip); !host)
    return Error{kRequestFailed + host.error()};
  Result<http::Client> client = make_phone_client();
  if (!client) return Error{kRequestFailed + client.error()};

  const int fd = file->fd();
  const std::uint64_t length = file->size();
  std::uint64_t sent = 0;
  std::string read_cause;
  http::Request request;
  request.method = "POST";
  request.url = device_url(device_ip, device_port, "/upload/" + encode_transfer_path(rel_path));
  request.headers = no_extra_headers();
  request.headers.push_back({"Content-Type", ""});
  request.body_length = length;
  request.body_source = [&](char* buffer, std::size_t size) -> long {
    // Caps each read at what is left of the stated length: with length 10 and 8 sent, a buffer of
    // 4 asks for 2 bytes. A file that grows meanwhile is thus cut at its opening size, and the
    // subtraction cannot wrap.
    if (size > length - sent) size = static_cast<std::size_t>(length - sent);
    if (size == 0) return 0;
    while (true) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_cause = std::strerror(errno);
        return -1;
      }
      // At least one byte was still owed here, so end of file means the stated length can no
      // longer be met.
      if (n == 0) {
        read_cause = "the file became shorter while it was sent";
        return -1;
      }
      sent += static_cast<std::uint64_t>(n);
      return static_cast<long>(n);
    }
  };
  // The reply's body means nothing to us: drained, never kept.
  request.body_sink = [](const char*, std::size_t) { return true; };

  Result<http::Response> response = client->send(request);
  // Looked at before the response, so the cause on disk is reported rather than the broken request
  // that followed from it.
  if (!read_cause.empty()) return Error{kReadFailed + read_cause};
  if (!response) return Error{kRequestFailed + response.error()};
  if (!response->success()) return Error{"upload failed: " + http::status_text(response->status)};
  return ok_status();
}

}  // namespace vedided::wifi
