/*
 * Collects the changes to a tag and hands them to a backend to be written. The three setters
 * differ in what they compare a value with before recording it: set_tag_text compares nothing,
 * while the other two skip values that would change nothing and pass the rest to it. Saving writes
 * once, and again only after a padding repair.
 */
#include "tags/tag_writer.h"

#include <algorithm>

#include "common/text.h"
#include "tags/mp3_padding_repair.h"

namespace vedided::tags {
namespace {

bool is_replaced_control(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Works by code point rather than by byte, so the continuation bytes of a multi-byte character are
// not mistaken for controls.
std::string controls_to_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = text::decode_utf8(s, pos);
    text::append_utf8(out, is_replaced_control(c) ? U' ' : c);
  }
  return out;
}

}  // namespace

// Overwrites a key's earlier change in its place, so insert_text followed by remove leaves one
// change, the removal.
void TagEdit::put(ItemKey key, std::optional<std::string> text) {
  auto it = std::find_if(changes_.begin(), changes_.end(),
                         [key](const Change& c) { return c.key == key; });
  if (it != changes_.end()) {
    it->text = std::move(text);
  } else {
    changes_.push_back(Change{key, std::move(text)});
  }
}

void TagEdit::insert_text(ItemKey key, std::string text) { put(key, std::move(text)); }

void TagEdit::remove(ItemKey key) { put(key, std::nullopt); }

void set_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value) {
  if (!value) return;
  std::string_view trimmed = text::trim_white_space(*value);
  if (trimmed.empty()) {
    tag.remove(key);
    return;
  }
  tag.insert_text(key, controls_to_spaces(trimmed));
}

void set_edited_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value,
                         const std::optional<std::string>& shown,
                         const std::optional<std::string>& held) {
  if (!value) return;
  const std::string text = controls_to_spaces(text::trim_white_space(*value));
  // Compares the cleaned text, so " Jazz " where "Jazz" is shown changes nothing. An absent shown
  // or held value equals no text.
  if (text.empty() ? !shown || shown->empty() : text == shown || text == held) return;
  set_tag_text(tag, key, value);
}

void set_stored_tag_text(TagEdit& tag, ItemKey key, const std::optional<std::string>& value,
                         const std::optional<std::string>& stored) {
  if (!value) return;
  const std::string text = controls_to_spaces(text::trim_white_space(*value));
  // Absent stored text counts as empty. Only trimming is applied to it, so a stored control
  // character differs from its space and gets the item rewritten.
  if (text == (stored ? text::trim_white_space(*stored) : std::string_view())) return;
  set_tag_text(tag, key, value);
}

Status save_tag_to_file(const TagEdit& tag, FileType type, const SaveRoot& root,
                        const std::filesystem::path& path, TagWriteBackend& backend,
                        SavedTrack* saved) {
  Status first = backend.write(tag, type, root, path, saved);
  if (first.ok()) return first;
  // Only an MPEG file refused with this text goes on to the retry; other failures are returned at
  // once.
  if (type != FileType::kMpeg || first.error().find(kUnknownFormatText) == std::string::npos) {
    return make_error("save tag failed: " + first.error());
  }
  // An MP3 whose first frame sits behind a long run of zeros may not be recognised; cut the gap
  // and try once more, whatever the repair found.
  (void)repair_mp3_padding(root, path, backend.env());
  // From here the first error is dropped, and this attempt's result is the one reported.
  Status second = backend.write(tag, type, root, path, saved);
  if (second.ok()) return second;
  return make_error("save tag failed: " + second.error());
}

}  // namespace vedided::tags
