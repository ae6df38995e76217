// What the readers make of a file, for tests that hold a file against another that it must read
// as: every item and picture of every tag as the scan's reader lists them, and, where asked and
// installed, mutagen's items and FFmpeg's metadata, each in an order of its own (writers order
// items differently); and whether two files carry the same audio packets. A title can be left out
// of the view, for a file whose edit named only it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "audio_fixture.h"
#include "outside_readers.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/tagged_file.h"
#include "test_support/files.h"
#include "test_support/skipped_rows.h"

namespace vedided::tags::testing {

struct ReadersView {
  std::vector<std::string> items;  // "key=value", every tag's, pictures included
  std::optional<MutagenItems> mutagen;
  std::optional<std::string> ffprobe;
  std::vector<std::string> unread;   // why an outside reader that ran could not read the file
  std::vector<std::string> missing;  // the outside readers asked for that are not installed
  bool operator==(const ReadersView&) const = default;
};

// Notes `row` in `skipped` for each outside reader `view` lacks for not being installed.
inline void note_missing_readers(const ReadersView& view, test_support::SkippedRows& skipped,
                                 std::string_view row) {
  for (const std::string& why : view.missing) skipped.note(row, why);
}

inline void PrintTo(const ReadersView& v, std::ostream* os) {
  for (const std::string& item : v.items) *os << item << "\n";
  if (v.mutagen) {
    for (const auto& [key, values] : *v.mutagen) {
      for (const std::string& value : values) *os << "mutagen " << key << "=" << value << "\n";
    }
  }
  if (v.ffprobe) *os << "ffprobe:\n" << *v.ffprobe;
  for (const std::string& why : v.unread) *os << "unread: " << why << "\n";
}

// The lines of one view's printed form that the other lacks ("-" the first's, "+" the second's),
// "" when they are the same.
inline std::string view_differences(const ReadersView& was, const ReadersView& now) {
  auto lines = [](const ReadersView& v) {
    std::ostringstream out;
    PrintTo(v, &out);
    std::vector<std::string> all;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> a = lines(was), b = lines(now);
  std::string out;
  for (const std::string& line : a) {
    if (!std::binary_search(b.begin(), b.end(), line)) out += "- " + line + "\n";
  }
  for (const std::string& line : b) {
    if (!std::binary_search(a.begin(), a.end(), line)) out += "+ " + line + "\n";
  }
  if (out.empty() && !(was == now)) out = "(views differ beyond their printed form)";
  return out;
}

// The view of `file`; with `outside`, mutagen's and FFmpeg's too (a reader that is not installed
// shows nothing, one that cannot read the file says why). `without_title` leaves the title out of
// each. A file the scan's reader cannot open shows as one item saying so.
inline ReadersView readers_view(const std::filesystem::path& file, bool outside,
                                bool without_title = false) {
  ReadersView view;
  Result<TaggedFile> opened = TaggedFile::open(file);
  if (!opened) {
    view.items.push_back("cannot open: " + opened.error());
  } else {
    for (const TagContents& tag : opened->tags()) {
      for (const TagItem& item : tag.items) {
        if (without_title && item.key == item_key_name(ItemKey::kTrackTitle)) continue;
        view.items.push_back(item.key + "=" + item.value);
      }
    }
    if (const std::optional<Picture> picture = opened->first_picture()) {
      view.items.push_back("picture=" + picture->mime.value_or("") + ":" + picture->data);
    }
  }
  std::sort(view.items.begin(), view.items.end());  // writers order the items differently
  if (!outside) return view;
  const OutsideReading<MutagenItems> mutagen = mutagen_items(file);
  view.mutagen = mutagen.value;
  if (!mutagen.failure.empty()) view.unread.push_back(mutagen.failure);
  if (!mutagen.missing.empty()) view.missing.push_back(mutagen.missing);
  if (view.mutagen && without_title) {
    for (const char* key : {"TIT2", "\xc2\xa9nam", "title", "TITLE"}) view.mutagen->erase(key);
  }
  const OutsideReading<std::string> ffprobe = ffprobe_tags(file);
  view.ffprobe = ffprobe.value;
  if (!ffprobe.failure.empty()) view.unread.push_back(ffprobe.failure);
  if (!ffprobe.missing.empty()) view.missing.push_back(ffprobe.missing);
  if (view.ffprobe) {
    std::string kept;
    for (size_t at = 0; at < view.ffprobe->size();) {
      const size_t end = std::min(view.ffprobe->find('\n', at), view.ffprobe->size());
      std::string line = view.ffprobe->substr(at, end - at);
      at = end + 1;
      std::vector<std::string> fields;
      for (size_t f = 0; f <= line.size();) {
        const size_t next = std::min(line.find('|', f), line.size());
        std::string field = line.substr(f, next - f);
        if (!field.empty() && (!without_title || (field.rfind("tag:title=", 0) != 0 &&
                                                  field.rfind("tag:TITLE=", 0) != 0))) {
          fields.push_back(std::move(field));
        }
        f = next + 1;
      }
      // The section's name, then its fields in order (writers order the items differently).
      if (!fields.empty()) std::sort(fields.begin() + 1, fields.end());
      for (const std::string& field : fields) kept += field + "|";
      kept += "\n";
    }
    view.ffprobe = kept;
  }
  return view;
}

// The view of a file of `bytes`, put beside `like` under the same extension.
inline ReadersView readers_view_of_bytes(const std::filesystem::path& like,
                                         const std::string& bytes, bool outside,
                                         bool without_title = false) {
  const std::filesystem::path copy =
      like.parent_path() / ("view-of-bytes" + like.extension().string());
  test_support::put(copy, bytes);
  ReadersView view = readers_view(copy, outside, without_title);
  std::filesystem::remove(copy);
  return view;
}

// Whether two files' bytes carry the same audio packets, as the save's own check holds them.
inline bool same_audio(const std::string& a, const std::string& b, FileType type) {
  return internal::same_audio_packets(image_of(a), image_of(b), type).ok();
}

}  // namespace vedided::tags::testing
