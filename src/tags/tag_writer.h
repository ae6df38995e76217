// The tag writer: a format-neutral edit of a file's primary tag, the editing rule for one text
// field (set_tag_text), and the save that applies the edit to the file's own primary tag
// so that every item it does not name (comments, lyrics, user texts, pictures, tags of other
// types) stays as it was. Called from synchronous command bodies; one write per file at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "tags/file_type.h"
#include "tags/picture.h"
#include "tags/save_root.h"
#include "tags/tag_fields_copy.h"
#include "tags/tagged_file.h"

namespace vedided::tags {

// Changes to the generic items of one tag, one change per key (a later change of a key replaces
// the earlier one), and optionally a new front cover.
class TagEdit {
 public:
  struct Change {
    ItemKey key;
    std::optional<std::string> text;  // absent: every item of the key is removed
  };

  // Every item of `key` is replaced by one item holding `text`.
  void insert_text(ItemKey key, std::string text);
  // Every item of `key` goes.
  void remove(ItemKey key);
  // Every front cover goes and `cover` is appended after the pictures that remain.
  void replace_front_cover(Picture cover) { front_cover_ = std::move(cover); }

  const std::vector<Change>& changes() const { return changes_; }
  const std::optional<Picture>& front_cover() const { return front_cover_; }

 private:
  void put(ItemKey key, std::optional<std::string> text);
  std::vector<Change> changes_;
  std::optional<Picture> front_cover_;
};

// Absent value: no change. Otherwise the value is trimmed of White_Space; nothing left removes the
// key's items; else control characters other than tab, line feed and carriage return become
// spaces and the text replaces the key's items. Never fails.
void set_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value);
// The same for a field that the page sends whether the user changed it or not: a value whose
// text to write is what the field shows (`shown`: read_track_tags' rendering, after the reader's
// fallbacks, repair and white-space rules) or what it holds as stored (`held`: held_track_tags)
// changes nothing, so the stored item stays byte for byte; an empty value changes nothing where
// the field shows nothing (an item the reader cannot read is not removed unseen). Only a value
// that differs, or an empty one where the field shows text, goes through set_tag_text.
void set_edited_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value,
                         const std::optional<std::string>& shown,
                         const std::optional<std::string>& held);
// The same for a value the user sets for many files at once: it changes nothing only where
// `key`'s own item stores its text to write (`stored`: that key's text as the tag reads it,
// trimmed), and an empty value only where the item stores no text. What the library shows for
// the field is not compared: a file that shows the value through another key's item, or repaired
// or tidied from other stored text, gets it written.
void set_stored_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value,
                         const std::optional<std::string>& stored);

// The refusal of a save whose file states a tag size that runs past the end of the file.
inline constexpr std::string_view kSizePastEnd = "the tag's size runs past the end of the file";
// The refusal of a save of an MPEG or ADTS file whose head ID3v2 tag states a size that reaches
// exactly the end of the file, so that no audio would be left behind it.
inline constexpr std::string_view kSizeReachesEnd =
    "the tag's size reaches the end of the file, leaving no room for audio";

// The refusal of a save whose new file would not carry the same audio as the old one: the audio
// streams' packets, as the decoder library demuxes them from each, differ in number or bytes, or
// the new file cannot be demuxed.
inline constexpr std::string_view kAudioWouldChange = "the audio would change";
// The refusal of a save of a file whose audio the decoder library cannot demux at all (or that
// has no audio stream), so that nothing could show the new file keeps it; the reason follows.
inline constexpr std::string_view kAudioUnreadable = "the file's audio cannot be read to check it";
// The refusal of a save whose new file, read as the scan reads tags, would not show the values
// (or the cover) the edit wrote.
inline constexpr std::string_view kReadBackDiffers = "the saved tag would not read back as written";
// The refusal of a save whose new file would not keep an item of the tag that the edit does not
// name, as readers other than the tag library read the old file: the tag library does not read
// it (or cannot write it back as it is stored), and would drop or replace it.
inline constexpr std::string_view kItemsWouldBeLost =
    "the file's tag holds items that would be lost";
// The refusal of a save of an RF64 WAV file whose new file would not start with its RF64 header
// and ds64 chunk, so that its sizes could not be kept true.
inline constexpr std::string_view kRf64HeaderLost = "the file's RF64 header would not be kept";
// The refusal of a save of an MPEG or ADTS file whose ID3v2 tag lies behind other bytes: the tag
// library finds and edits it there, but other players and tag readers look for it at the start
// of the file only, and would show none of the edit.
inline constexpr std::string_view kTagNotAtStart =
    "the file's ID3v2 tag does not start the file, where other readers look for it";
// The refusal of a save of an MP4 file with an atom, inside one that the tag library opens, whose
// size claims more bytes than its parent holds (or fewer than its own head): the tag library would
// take the claim for padding and build and write it whole. The atom's name follows after ": ".
inline constexpr std::string_view kAtomsDoNotNest =
    "an MP4 atom of the file claims more bytes than the atom that holds it";
// The refusal of a save of an Ogg file whose stream shares its pages with another stream (a
// second logical stream multiplexed into it): the tag library counts every page as its own, and
// would write the comment into the other stream's pages.
inline constexpr std::string_view kOggStreamsInterleaved =
    "the Ogg file carries another stream's pages among its own";
// The refusal of a save of a file whose tags hold more items than the save's checks read (the
// bound follows after ": "): every reader they use takes time that grows with the square of the
// count.
inline constexpr std::string_view kTooManyItems = "the file's tags hold too many items";

// What a successful save leaves for reading the saved track back without looking its name up
// again: the file that now carries the edit (the track itself, or the new file that took its
// name) and the folder that holds it, both as descriptors of the places the save wrote; and what
// the save's own read-back read of the new file's primary tag before it was written, which is
// what the file holds (read_track_tags of it gives these fields, tag_fields_copy.h).
struct SavedTrack {
  UniqueFd file;                     // open for reading (and writing)
  UniqueFd folder;                   // the track's folder (O_PATH or read-only)
  std::optional<TagFieldsCopy> tag;  // nothing from a backend that does not read back
};

// Writes an edit into one file's primary tag. Implementations: the TagLib one below, and test
// doubles. `root` is the canonical folder that the write stays beneath (the library root, opened
// by its path unless its descriptor is given), `path` the track at or beneath it. On success
// `saved`, when given, receives the saved file, its folder and what its read-back read (a backend
// that cannot give them leaves them empty).
class TagWriteBackend {
 public:
  // `env` is the file system the backend works on (it must outlive the backend); the save's other
  // steps (the MP3 repair of save_tag_to_file) go through it too.
  explicit TagWriteBackend(fs::FsEnv& env) : env_(env) {}
  virtual ~TagWriteBackend() = default;
  fs::FsEnv& env() const { return env_; }
  // The tag library's error text on failure.
  virtual Status write(const TagEdit& edit, FileType type, const SaveRoot& root,
                       const std::filesystem::path& path, SavedTrack* saved) = 0;

 private:
  fs::FsEnv& env_;
};

// Applies the edit through TagLib to the primary tag of `type` (created when the file has none):
// Xiph comments for FLAC and the Ogg types (a file of the Ogg family written as the Ogg type of
// the stream it holds: Vorbis, Opus, FLAC or Speex); ID3v2.4 in UTF-8 for MPEG, AAC, AIFF and WAV;
// the MP4 item list for MP4; APE for APE, Musepack and WavPack. The year goes to the key the reader
// reads (TDRC, DATE, ©day, Year). Other tags in the file are neither stripped nor filled in. An
// ID3v2 genre the edit does not name is written back as stored ("(Hip Hop)", "(17)"), not as the
// tag library reads it. An edit that changes nothing writes nothing: the track is only opened
// (read-only, beneath `root`) and handed back in `saved`.
// The track is opened beneath `root` by descriptor, and everything written goes to that file or
// to the folder that holds it, reached the same way: a link inside the root is followed (its
// target written, the link kept), while a link swapped in since the path was checked cannot lead
// the write outside the root ("path leads outside the root folder").
// Any failure, and a crash at any moment, leaves the old file or the new one: TagLib saves into
// memory, then a change that keeps the file's size and lies in one 4 KiB block is written in place
// in one write (checked, the old bytes put back on failure) and anything else as a whole new file
// in the track's folder, flushed and renamed over the old one (mode, owner and group, extended
// attributes and inode flags kept; the file gets a new inode, so other hard links keep the old
// content). A folder that refuses new files (not writable, or immutable), or that would refuse
// the rename over the track (append-only, or sticky with the track another user's), and a track
// whose owner or group the new file could not keep (another user's, or of a group the process is
// not in, without CAP_CHOWN), get the new bytes written into the file itself through checked
// writes, as the tag library writes: not safe against a crash part way, and a failure part way is
// reported. The file is flushed to disk before success. Nothing is written when another program
// changed the file since it was opened, looked at again right before the rename
// ("the file changed on disk meanwhile"). A file whose tag size runs past its end is
// refused (kSizePastEnd) and left as it is; so is an MPEG or ADTS file whose head ID3v2 tag
// reaches exactly its end (kSizeReachesEnd), and, before the tag library reads it, a file whose
// tags hold more items than the checks below read (kTooManyItems), an MP4 file whose atoms do not
// nest (kAtomsDoNotNest) and an Ogg file whose stream shares its pages with another
// (kOggStreamsInterleaved). A cover replaces the front covers an Ogg FLAC stream keeps in PICTURE
// blocks of its own too. Before anything is written, on every route, the new
// file must read back (as the scan reads it) with what the edit wrote (kReadBackDiffers), with an
// MPEG or ADTS file's ID3v2 tag at its start (kTagNotAtStart), carry the same audio packets as
// the old one, both demuxed by the decoder library (kAudioWouldChange; kAudioUnreadable for a
// file whose audio it cannot demux at all), and keep every item of the tag that the edit does not
// name (kItemsWouldBeLost): otherwise the file is left byte for byte as it was. An RF64 WAV file
// keeps its 32-bit RIFF size at 0xFFFFFFFF and gets its new length in its ds64 chunk
// (kRf64HeaderLost when it could not).
// Errors: the system's text for the cause, or TagLib's refusal. Every open, status, read, write,
// fsync and rename goes through `env`; a read that fails while the tag library parses the file
// fails the save. Thread-safe (no state).
class TaglibTagWriter final : public TagWriteBackend {
 public:
  explicit TaglibTagWriter(fs::FsEnv& env) : TagWriteBackend(env) {}
  Status write(const TagEdit& edit, FileType type, const SaveRoot& root,
               const std::filesystem::path& path, SavedTrack* saved) override;
};

// The TaglibTagWriter on the system's file system.
TagWriteBackend& taglib_tag_writer();

// Writes `tag` into the file `path` beneath `root`; on failure "save tag failed: {}" with the tag
// library's text. When the write of an MPEG file fails with kUnknownFormatText,
// repair_mp3_padding runs (its outcome is ignored) and the write is tried once more, and that
// second attempt decides. This tag library writes MPEG files of every kind met in practice
// (junk before the first frame, a long zero gap, cut frames, stacked tags) directly, so the repair
// is reached only if a write ever fails with that text; the repair works through the backend's
// environment. `saved`, when given, receives what the successful write leaves (TagWriteBackend).
Status save_tag_to_file(const TagEdit& tag, FileType type, const SaveRoot& root,
                        const std::filesystem::path& path, TagWriteBackend& backend,
                        SavedTrack* saved = nullptr);

}  // namespace vedided::tags
