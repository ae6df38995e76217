// The tag fields the library shows, read from a file's primary tag with text repair, and the CUE
// sheet a file may carry in its tags. Never fail: an unreadable file gives absent fields (or no
// sheet); the scan's read also tells why a file's fields are absent. Stateless, safe on many
// threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/fs_env.h"
#include "tags/tagged_file.h"

namespace vedided::tags {

struct TrackTags {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;  // as the tag writes it: "2019" or "2019-05-01"
  std::optional<std::string> genre;
  std::optional<uint32_t> track_number;

  bool operator==(const TrackTags&) const = default;
};

struct BasicTags {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;

  bool operator==(const BasicTags&) const = default;
};

TrackTags read_track_tags(const std::filesystem::path& path);
// The same from the regular file open as `fd` (which stays the caller's), read through that
// descriptor alone: `path` gives only the file's type (its extension) and the name in log lines.
TrackTags read_track_tags_at(int fd, const std::filesystem::path& path);
// Title, artist and album alone, read as read_track_tags_at reads them.
BasicTags read_basic_tags_at(int fd, const std::filesystem::path& path);
// What the scan reads of a file's tags: the fields read_track_tags gives, read through `env`, and
// why they are absent where that is not for the file holding no tag its readers take.
struct ScannedTags {
  TrackTags tags;
  // Empty when the file was read. Otherwise the open's failure: a read that failed (the system's
  // text), or a file beyond the readers' bounds (a refusal of tagged_file.h, which every edit of
  // the file gives too).
  std::string failure;
  // A read failed: the fields tell nothing of the file, which is to be read again rather than
  // taken for one without tags.
  bool read_again = false;
};
ScannedTags scan_track_tags(const std::filesystem::path& path, fs::FsEnv& env);

// The fields read_track_tags gives for a file whose primary tag is `tag` (`path` only in the
// repair's log lines): what the library shows for it.
TrackTags shown_track_tags(const TagFields& tag, const std::filesystem::path& path);
// Title, artist and album alone of such a tag, as read_basic_tags_at gives them.
BasicTags shown_basic_tags(const TagFields& tag, const std::filesystem::path& path);

// What a tag holds for the fields read_track_tags gives, as stored: for each text field the first
// key of its list whose text is not blank, trimmed, neither repaired nor tidied; the track number
// key's text. Where a field's text equals what read_track_tags shows, the page shows what the
// file holds.
struct HeldTags {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<std::string> track_number;
};
HeldTags held_track_tags(const TagFields& tag);

// The trimmed text of the first tag item (any tag of the file) whose key names a cue sheet or a
// comment and whose text contains "TRACK"; only for .flac, .ape, .wav, .wv and .tta files.
std::optional<std::string> read_embedded_cue(const std::filesystem::path& path);

}  // namespace vedided::tags
