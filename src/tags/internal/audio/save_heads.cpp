/*
 * Gives the checks of a save the old and the new file as byte images and opens each one's head on
 * first request, handing back the same reader afterwards. MPEG and ADTS heads are opened through a
 * view that is cut off after the head tag and ends in zeros, other types through the whole file.
 * Views and readers refer to the images without owning them, so those must stay in place.
 */
#include "tags/internal/audio/save_heads.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {
namespace {

// Of an MPEG or ADTS file, the bytes after its head tag that the head view keeps, and the zeros it
// ends with instead of the file's end.
constexpr uint64_t kAudioAfterHeadTag = 128 * 1024;
// An ID3v1 tag fills a file's last 128 bytes, so this many zeros cover the whole place where one
// is looked for.
constexpr uint64_t kHiddenEnd = 128;

}  // namespace

HeadView head_view(const ByteImage& image) {
  HeadView out;
  char head[id3v2::kHeaderSize] = {};
  const size_t read = static_cast<size_t>(std::min<uint64_t>(image.size, sizeof head));
  if (read > 0) out.read_error = image.read(head, read, 0);
  if (out.read_error != 0) return out;
  const std::string_view header(head, read);
  const std::optional<id3v2::Header> tag = id3v2::parse_header(header);
  // Returns with no image but a read_error of 0, which tells this case from a failed read.
  if (tag && tag->version < 4 && tag->unsynchronised()) return out;
  uint64_t tag_end = 0;
  if (const std::optional<uint64_t> end = id3v2::stated_tag_end(header)) tag_end = *end;
  // A tag ending at 1000 keeps 132072 bytes; a shorter file, or a stated end past the file's, is
  // capped at the file's size.
  const uint64_t kept = std::min(image.size, tag_end + kAudioAfterHeadTag);
  out.file_bytes = kept;
  out.image = ByteImage{
      kept + kHiddenEnd, [&image, kept](char* to, size_t length, uint64_t offset) {
        // With 1000 bytes kept, a read of 100 at 950 takes 50 from the file and leaves 50 zeros.
        const size_t from_file =
            offset < kept ? static_cast<size_t>(std::min<uint64_t>(length, kept - offset)) : 0;
        std::memset(to + from_file, 0, length - from_file);
        return from_file == 0 ? 0 : image.read(to, from_file, offset);
      }};
  return out;
}

SaveHeads::SaveHeads(const EditStream& stream, FileType type)
    : stream_(stream),
      type_(type),
      before_{stream.original_size(),
              [&stream](char* out, size_t length, uint64_t offset) {
                return stream.read_original(out, length, offset);
              }},
      after_{stream.edited_size(), [&stream](char* out, size_t length, uint64_t offset) {
               return stream.read_edited(out, length, offset);
             }} {}

SaveHeads::Opened SaveHeads::head(Head& head, const ByteImage& image) {
  const bool viewed = type_ == FileType::kMpeg || type_ == FileType::kAac;
  if (!head.opened) {
    // Set before the attempt, so a failed open is not retried and its stored result is returned
    // again.
    head.opened = true;
    if (viewed) head.view = head_view(image);
    if (!viewed || head.view.image) {
      head.reader.emplace(viewed ? *head.view.image : image);
      head.result = head.reader->open(type_demuxers(type_)[0]);
    }
  }
  Opened out{head.reader ? &*head.reader : nullptr, head.result, &image, std::nullopt,
             head.view.read_error};
  if (viewed) {
    out.image = head.view.image ? &*head.view.image : nullptr;
    out.viewed_bytes = head.view.file_bytes;
  }
  return out;
}

}  // namespace vedided::tags::internal
