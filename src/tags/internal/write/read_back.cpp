/*
 * Compares what the edited tag gives in memory with what the not yet written file gives when the
 * tag library opens it through a read-only view of the stream's pieces. Both sides go through
 * read_primary, and formats with read_as_saved then adjust the expected texts, so plain equality
 * decides. A read failure cannot pass through the tag library, so the view remembers it and the
 * check asks for it after opening and again after reading the values.
 */
#include "tags/internal/write/read_back.h"

#include <taglib/tiostream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "tags/internal/taglib/rf64_header.h"
#include "tags/internal/taglib/shown_bytes.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

// The new file an EditStream describes, read-only, as a tag library stream.
class EditedView final : public TagLib::IOStream {
 public:
  // Holds a reference, so the EditStream must outlive the view and the file opened on it.
  explicit EditedView(const EditStream& stream) : stream_(stream) {}

  // The first failure of a read, 0 while none: such a read ends short, as at the end of a file.
  int read_error() const { return read_error_; }
  // Bytes the tag library is shown in place of the new file's own, as the scan's read shows them.
  void show(ShownBytes shown) { shown_ = std::move(shown); }

  TagLib::FileName name() const override { return stream_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    const uint64_t size = stream_.edited_size();
    if (length == 0 || position_ >= size) return TagLib::ByteVector();
    const uint64_t want = std::min<uint64_t>(length, size - position_);
    TagLib::ByteVector out(static_cast<unsigned int>(want), '\0');
    // The tag library's interface has no way to report a failed read, so the first error is kept
    // for later and the library gets an empty block. The position stays where it was.
    if (const int err = stream_.read_edited(out.data(), want, position_); err != 0) {
      if (read_error_ == 0) read_error_ = err;
      return TagLib::ByteVector();
    }
    // Only the overlap of the shown bytes with this block is replaced. With position_ 0, want 1024
    // and 8 shown bytes at offset 16, from is 16 and to is 24, so 8 bytes land at out + 16.
    const uint64_t shown_end = shown_.offset + shown_.bytes.size();
    if (!shown_.bytes.empty() && shown_end > position_ && shown_.offset < position_ + want) {
      const uint64_t from = std::max(position_, shown_.offset);
      const uint64_t to = std::min(position_ + want, shown_end);
      std::memcpy(out.data() + (from - position_), shown_.bytes.data() + (from - shown_.offset),
                  to - from);
    }
    position_ += want;
    return out;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  // A target before the start is ignored and the position kept; one past the end is accepted, and
  // readBlock then returns an empty block. In a 1000-byte file, End with offset -128 gives 872.
  void seek(long offset, Position p = Beginning) override {
    const long base = p == Beginning ? 0
                      : p == Current ? static_cast<long>(position_)
                                     : static_cast<long>(stream_.edited_size());
    if (base + offset >= 0) position_ = static_cast<uint64_t>(base + offset);
  }
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(stream_.edited_size()); }
  void truncate(long) override {}

 private:
  const EditStream& stream_;
  uint64_t position_ = 0;
  int read_error_ = 0;
  ShownBytes shown_;
};

using Texts = std::vector<std::pair<ItemKey, std::optional<std::string>>>;

// What the reader gives for `keys` and (when asked) the pictures of `primary`, the tag of
// `opened`, and (when asked) all it gives.
void read_primary(const FoundTag& primary, const OpenedTaglibFile& opened, Texts& texts,
                  std::vector<Picture>* pictures, std::optional<TagFieldsCopy>* all = nullptr) {
  const TagFormat& format = tag_format(primary.type);
  TagLib::File* file = opened.file.get();
  // With no tag, fields stays null and each text becomes nullopt, which does not compare equal to
  // an empty string.
  std::unique_ptr<TagFields> fields = primary.tag ? format.fields(primary.tag, &opened) : nullptr;
  for (auto& [key, text] : texts) text = fields ? fields->text(key) : std::nullopt;
  if (pictures != nullptr && primary.tag && format.pictures) {
    format.pictures(file, primary.tag, SIZE_MAX, *pictures);
  }
  if (all != nullptr) all->emplace(fields.get());
}

// Whether the new file starts with an ID3v2 header.
Result<bool> starts_with_id3v2(const EditStream& stream) {
  char head[3];
  if (stream.edited_size() < sizeof head) return false;
  if (const int err = stream.read_edited(head, sizeof head, 0)) return errno_error(err);
  return head[0] == 'I' && head[1] == 'D' && head[2] == '3';
}

Error differs() { return Error{std::string(kReadBackDiffers)}; }

}  // namespace

ExpectedReadBack ExpectedReadBack::of(const TagEdit& edit, const OpenedTaglibFile& opened,
                                      const FoundTag& primary) {
  ExpectedReadBack out;
  // The empty strings are placeholders that read_primary overwrites. The keys keep the order of
  // the edit's changes, and check() compares position by position.
  for (const TagEdit::Change& change : edit.changes()) out.texts_.emplace_back(change.key, "");
  std::vector<Picture> pictures;
  read_primary(primary, opened, out.texts_, edit.front_cover() ? &pictures : nullptr);
  // The values as the reader will render what was written, after its own fallbacks: only a value
  // that the new file does not hold is a difference.
  const TagFormat& format = tag_format(primary.type);
  if (primary.tag && format.read_as_saved) {
    for (auto& [key, text] : out.texts_) text = format.read_as_saved(primary.tag, key);
  }
  if (edit.front_cover()) out.pictures_ = std::move(pictures);
  return out;
}

Status ExpectedReadBack::check(FileType type, const EditStream& stream,
                               std::optional<TagFieldsCopy>* read) const {
  EditedView view(stream);
  const ByteImage image{stream.edited_size(), [&](char* out, size_t length, uint64_t offset) {
                          return stream.read_edited(out, length, offset);
                        }};
  Result<std::optional<ShownBytes>> rf64 = rf64_data_size_shown(image, type);
  if (!rf64) return std::move(rf64).take_error();
  if (*rf64) view.show(std::move(**rf64));
  Result<OpenedTaglibFile> opened = open_taglib_file_on(type, view);
  // Asked before `opened`: to the library a failed read looks like a truncated file, which would
  // otherwise be reported as a difference instead of the system's error.
  if (view.read_error() != 0) return errno_error(view.read_error());
  if (!opened) return differs();
  const FoundTag primary = primary_taglib_tag(*opened);
  Texts texts = texts_;
  std::vector<Picture> pictures;
  std::optional<TagFieldsCopy> all;
  read_primary(primary, *opened, texts, pictures_ ? &pictures : nullptr,
               read != nullptr ? &all : nullptr);
  // Reading the fields or pictures may go back to the view, so errors are looked for again before
  // a value lost to one is taken for a difference.
  if (view.read_error() != 0) return errno_error(view.read_error());
  if (texts != texts_ || (pictures_ && pictures != *pictures_)) return differs();
  // The tag library can find an ID3v2 tag further into such a file, so matching values alone do
  // not prove that it comes first.
  if (primary.tag && primary.type == TagType::kId3v2 &&
      (type == FileType::kMpeg || type == FileType::kAac)) {
    Result<bool> at_start = starts_with_id3v2(stream);
    if (!at_start) return std::move(at_start).take_error();
    if (!*at_start) return Error{std::string(kTagNotAtStart)};
  }
  // Set only here, so a failed check leaves the caller's `read` untouched.
  if (read != nullptr) *read = std::move(all);
  return ok_status();
}

}  // namespace vedided::tags::internal
