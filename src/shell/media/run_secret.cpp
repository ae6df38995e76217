/*
 * Draws random bytes, writes them as a hex path segment, and later checks and strips that segment
 * from request targets.
 */
#include "shell/media/run_secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace vedided::media {

Result<std::string> make_run_secret() {
  std::array<unsigned char, 16> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    // May deliver fewer bytes than asked, so each round fills the rest; an interrupted call is
    // simply repeated.
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A result of zero sets no errno, so EIO supplies the text.
    if (n <= 0) return Error{std::strerror(n < 0 ? errno : EIO)};
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  secret.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    secret.push_back(kHex[b >> 4]);
    secret.push_back(kHex[b & 0xf]);
  }
  return secret;
}

std::optional<std::string_view> after_run_secret(std::string_view target, std::string_view secret) {
  // The two extra characters are the slashes around the secret; this check also keeps the indexing
  // below in range. With secret "ab", "/ab/music" returns "/music".
  if (secret.empty() || target.size() < secret.size() + 2 || target[0] != '/' ||
      target[secret.size() + 1] != '/') {
    return std::nullopt;
  }
  // Gathers the differences of all bytes instead of leaving at the first one.
  unsigned char differs = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    differs |= static_cast<unsigned char>(target[1 + i] ^ secret[i]);
  }
  if (differs != 0) return std::nullopt;
  return target.substr(secret.size() + 1);
}

}  // namespace vedided::media
