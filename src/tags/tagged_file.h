// The tag facade: opens an audio file by its extension (a file of the Ogg family by the stream it
// holds) with the matching reader and exposes its tags as format-neutral items. One TaggedFile
// belongs to one thread at a time; different files may be read on many threads at once. Opening
// fails with an error text (a failed read's with its errno), nothing else fails.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/file_type.h"
#include "tags/picture.h"

namespace vedided::tags {
namespace internal {
struct OpenedTaglibFile;
}

// Generic item keys: what the readers ask of a tag, whatever its format.
enum class ItemKey {
  kTrackTitle,
  kTrackSubtitle,
  kContentGroup,
  kTrackArtist,
  kAlbumArtist,
  kPerformer,
  kComposer,
  kWriter,
  kLyricist,
  kOriginalArtist,
  kAlbumTitle,
  kOriginalAlbumTitle,
  kYear,
  kRecordingDate,
  kGenre,
  kTrackNumber,  // the number alone: "3/12" gives "3"
  kComment,
};

// The error text for a file whose type cannot be told from its name's extension; callers and the
// page look for it unchanged.
inline constexpr std::string_view kUnknownFormatText =
    "No format could be determined from the provided file";

// The refusals of a file that lies beyond what the readers take, before any of them reads it: the
// open of the scan and of every command fails with one of these texts, the bound following
// after ": ", and a save is refused with it, the file untouched.
// Tags that hold more items than the readers keep (every reader searches its list of items for
// each new one, so that its time grows with the square of the count).
inline constexpr std::string_view kTooManyItems = "the file's tags hold too many items";
// Tags or atoms nested deeper than the readers follow (the tag library's parse recurses once a
// level and would run out of stack), or a chapter frame whose embedded frames cannot be followed
// without running the tag library's parse on them.
inline constexpr std::string_view kNestedTooDeep =
    "the file's tags or atoms nest deeper than its readers follow";
// An MP4 file of more atoms than the readers build (the tag library keeps one object each).
inline constexpr std::string_view kTooManyAtoms = "the MP4 file holds too many atoms";
// Whether `error`, an open's failure, is one of these refusals.
bool beyond_reader_bounds(std::string_view error);
// Ok when the regular file open as `fd` (which stays the caller's) lies within the readers'
// bounds, read as TaggedFile::open_at reads it (`path` gives only its type, by its extension):
// for a reader outside this module that takes the same items, such as the decoder of the
// acoustic fingerprint, which reads a file's tags as it opens it. Otherwise one of the refusals
// above, or the system's text when a read fails; a file of no known type is ok.
Status check_reader_bounds_at(int fd, const std::filesystem::path& path);

// "TrackTitle", "AlbumArtist", "Comment", ...: the key name of a mapped item.
std::string_view item_key_name(ItemKey key);

// Read access to one tag by generic key. text() joins several values of one key with " / " and
// gives nothing when the tag has no text item of that key (or the format has no such field).
class TagFields {
 public:
  virtual ~TagFields() = default;
  virtual TagType type() const = 0;
  virtual std::optional<std::string> text(ItemKey key) const = 0;
};

// One item of a tag: a generic key's name, or the raw key as stored for an unmapped item, and its
// value (UTF-8 text, or raw bytes when is_text is false).
struct TagItem {
  std::string key;
  bool is_text = true;
  std::string value;
};

// A tag copied out of a file with all its items in the reader's order. As TagFields it answers a
// generic key from the first text item carrying that key's name.
struct TagContents : TagFields {
  TagType tag_type = TagType::kId3v2;
  std::vector<TagItem> items;

  TagType type() const override { return tag_type; }
  std::optional<std::string> text(ItemKey key) const override;
};

struct OpenOptions {
  bool read_audio_properties = false;  // TagLib also reads the stream's audio properties
  fs::FsEnv* files = nullptr;          // what the file is read through; null: the system's
};

class TaggedFile {
 public:
  // Fails for an unknown extension (kUnknownFormatText), a file that cannot be opened, one that
  // lies beyond the readers' bounds (beyond_reader_bounds), content the format's reader rejects,
  // or a read that fails (the system's text, its errno in the error: the file is to be read
  // again, not taken for one without tags).
  static Result<TaggedFile> open(const std::filesystem::path& path, OpenOptions options = {});
  // The same for the regular file open as `fd` (which stays the caller's), read through that
  // descriptor alone; `path` names the file for its type (the extension) and nothing else.
  static Result<TaggedFile> open_at(int fd, const std::filesystem::path& path,
                                    OpenOptions options = {});

  TaggedFile(TaggedFile&&) noexcept;
  TaggedFile& operator=(TaggedFile&&) noexcept;
  ~TaggedFile();

  // The type the file was opened as: the extension's, or for the Ogg family the stream's.
  FileType file_type() const;
  // The tag of the file type's primary tag type, or null when the file holds none. Valid while
  // this object lives.
  const TagFields* primary_tag() const;
  // Every tag the file holds, copied out, in a stable order (primary tag first).
  std::vector<TagContents> tags() const;
  // The first picture of the first tag (in tags() order) that holds any; nothing without one.
  std::optional<Picture> first_picture() const;

 private:
  struct Impl;
  explicit TaggedFile(std::unique_ptr<Impl> impl);
  static Result<TaggedFile> adopt(Result<internal::OpenedTaglibFile> opened);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vedided::tags
