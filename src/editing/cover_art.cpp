/*
 * Serves an audio file's cover in both directions: one path turns the first picture in its tags
 * into a JSON reply, the other puts a given image in as the front cover. Reading resolves the path
 * before testing it against the library root, and most failures become a null reply. Writing makes
 * its path checks first, then opens the enclosing folder, reads the tag through that folder and
 * hands the save the same root descriptor.
 */
#include "editing/cover_art.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "common/fs.h"
#include "common/json/json.h"
#include "editing/edited_record.h"
#include "editing/path_guard.h"
#include "editing/track_rename_at.h"
#include "library/library_folder.h"
#include "tags/tagged_file.h"

namespace vedided::editing {
namespace {

using Path = std::filesystem::path;

// "0," ... "255,": each entry's text padded to four bytes, with its length.
struct ByteText {
  std::array<char, 4> text;
  std::uint8_t length;
};

// For 105 the entry is '1', '0', '5', ',' with length 4; for 7 it is '7', ',' with length 2 and
// two zero bytes behind it.
constexpr std::array<ByteText, 256> make_byte_table() {
  std::array<ByteText, 256> table{};
  for (int b = 0; b < 256; ++b) {
    ByteText& e = table[b];
    int n = 0;
    if (b >= 100) e.text[n++] = static_cast<char>('0' + b / 100);
    // The test is on the whole value, not on the digit, so an inner zero is kept: 105 / 10 % 10
    // gives '0'.
    if (b >= 10) e.text[n++] = static_cast<char>('0' + b / 10 % 10);
    e.text[n++] = static_cast<char>('0' + b % 10);
    e.text[n++] = ',';
    e.length = static_cast<std::uint8_t>(n);
  }
  return table;
}

constexpr std::array<ByteText, 256> kByteTexts = make_byte_table();

constexpr const char* kReadFailed = "读取文件失败: ";

// The folder the cover's write stays beneath: the library root when the file lies under it, else
// the folder that the file's canonical path names.
Path write_root(shell::AppState& state, const Path& canonical) {
  Result<std::optional<Path>> root = state.library_root.get();
  // An unset root, or a failed read of it, is no error here: both fall through to the file's own
  // folder. With root /m, /m/a/b.flac yields /m and /x/b.flac yields /x.
  if (root.ok() && *root && fs::is_under_root(canonical, **root)) return **root;
  return canonical.parent_path();
}

std::string image_mime(const std::vector<std::uint8_t>& image) {
  static constexpr std::uint8_t kPng[4] = {0x89, 0x50, 0x4E, 0x47};
  // The size test comes first so that an empty or very short image is not read past its end; it is
  // labelled JPEG like everything else without these four bytes.
  if (image.size() >= 4 && std::memcmp(image.data(), kPng, 4) == 0) return "image/png";
  return "image/jpeg";
}

}  // namespace

void append_cover_reply(std::string& out, std::string_view bytes, std::string_view mime) {
  const size_t start = out.size();
  // Sized for the worst case: two opening brackets, four characters per byte and one closing
  // bracket. Bytes 7 and 255 reserve 11 characters, but "[[7,255]" needs 8, and the rest is cut
  // off below.
  out.resize(start + 2 + bytes.size() * 4 + 1);
  char* p = out.data() + start;
  *p++ = '[';
  *p++ = '[';
  for (unsigned char b : bytes) {
    const ByteText& e = kByteTexts[b];
    std::memcpy(p, e.text.data(), 4);  // the slack covers the padding
    p += e.length;
  }
  // Without the test an empty picture would lose its inner bracket instead of a comma.
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  // Must come before the appends, which add at the string's end and may move its buffer, leaving p
  // dangling.
  out.resize(static_cast<size_t>(p - out.data()));
  out += ',';
  json::append_text(out, std::string(mime));
  out += ']';
}

Result<shell::JsonText> get_cover_art(shell::AppState& state, std::string_view abs_path) {
  return with_library_root(state, [&](const Path& root) -> Result<shell::JsonText> {
    shell::JsonText none{"null"};
    Result<Path> canonical = fs::canonical_path(Path(std::string(abs_path)));
    if (!canonical) return none;
    // Tested on the canonical path, so ".." parts and links are already resolved when the root is
    // compared.
    if (!fs::is_under_root(*canonical, root)) return Error{kPathNotUnderRoot};
    Result<tags::TaggedFile> file = tags::TaggedFile::open(*canonical);
    if (!file) return none;
    std::optional<tags::Picture> cover = file->first_picture();
    if (!cover) return none;
    shell::JsonText reply;
    append_cover_reply(reply.text, cover->data, cover->mime ? *cover->mime : "image/jpeg");
    return reply;
  });
}

Status apply_cover_art(shell::AppState& state, std::string_view abs_path,
                       const std::vector<std::uint8_t>& image, tags::TagWriteBackend& writer) {
  const Path path{std::string(abs_path)};
  struct stat st {};
  // Looked up before anything else so that a missing file gets its own text rather than the
  // general read failure.
  if (::stat(path.c_str(), &st) != 0) return Error{"文件不存在: " + std::string(abs_path)};
  if (Status track = refuse_folder(path, nullptr); !track)
    return Error{kReadFailed + track.error()};
  tags::Picture cover;
  cover.type = tags::kFrontCover;
  cover.mime = image_mime(image);
  cover.data.assign(image.begin(), image.end());

  Result<Path> canonical = fs::canonical_path(path);
  if (!canonical) return Error{kReadFailed + canonical.error()};
  // The folder the write stays beneath, opened once: the read and the save go beneath it, whatever
  // its path names by the time they run.
  const Path root = write_root(state, *canonical);
  const library::LibraryFolder library = library::LibraryFolder::open(root, writer.env());
  Result<UniqueFd> folder = open_folder_at(library, canonical->parent_path());
  if (!folder) return Error{kReadFailed + folder.error()};
  TagOpen opened = open_for_tag_edit_at(folder->get(), *canonical, writer.env());
  if (opened.failed == TagOpenStep::kRefused) {
    return Error{std::string(tags::kSaveTagFailed) + opened.cause};
  }
  if (!opened.ok()) return Error{kReadFailed + opened.cause};
  if (!opened.has_primary_tag) return Error{"文件没有主标签"};
  tags::TagEdit edit;
  edit.replace_front_cover(std::move(cover));
  // The library folder must still be open here, because the save works beneath its descriptor.
  return tags::save_tag_to_file(edit, opened.type, tags::SaveRoot(root, library.fd()), *canonical,
                                writer);
}

}  // namespace vedided::editing
