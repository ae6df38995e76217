// The title edit the tag benchmarks make, alternating between two lengths that both fit a tag's
// padding (or two titles of one length), by our save and by a bare tag library loop (open by path,
// set the title, save in place, no flush).
#pragma once

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>

#include "tags/tag_writer.h"

namespace vedided::bench {

inline const char* bench_title(int i) { return i % 2 ? "标题一" : "A longer title, two"; }
// Two titles of one length in bytes: a fitting edit of a tag that has no padding of its own.
inline const char* fitting_title(int i) { return i % 2 ? "A title, one" : "A title, two"; }

inline tags::TagEdit title_edit(int i) {
  tags::TagEdit edit;
  tags::set_tag_text(edit, tags::ItemKey::kTrackTitle, bench_title(i));
  return edit;
}

inline bool bare_taglib_title(const std::filesystem::path& p, const char* title) {
  TagLib::FileRef ref(p.c_str(), /*readAudioProperties=*/false);
  if (ref.isNull() || !ref.tag()) return false;
  ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
  return ref.save();
}
inline bool bare_taglib_title(const std::filesystem::path& p, int i) {
  return bare_taglib_title(p, bench_title(i));
}

}  // namespace vedided::bench
