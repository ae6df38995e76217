#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal::image_bytes {
namespace {

// The first window is small, as a pattern mostly lies where the search starts; each next one is
// twice as large, up to the largest.
constexpr uint64_t kFirstFindWindow = 4 * 1024;
constexpr uint64_t kFindWindow = 256 * 1024;

}  // namespace

Result<std::optional<uint64_t>> find(const ByteImage& image, std::string_view pattern,
                                     uint64_t from) {
  using Found = std::optional<uint64_t>;
  if (pattern.empty() || pattern.size() > kFindWindow) return Found();
  // Each window overlaps the last by the pattern's length less one, so that a match across two
  // windows is met whole in the second.
  uint64_t window_size = kFirstFindWindow;
  for (uint64_t at = from; at < image.size && image.size - at >= pattern.size();) {
    Result<std::string> window = read_part(image, at, window_size);
    if (!window) return std::move(window).take_error();
    const size_t hit = window->find(pattern);
    if (hit != std::string::npos) return Found(at + hit);
    if (window->size() < window_size) break;
    at += window_size - (pattern.size() - 1);
    window_size = std::min(2 * window_size, kFindWindow);
  }
  return Found();
}

}  // namespace vedided::tags::internal::image_bytes
