#include "tags/internal/taglib/id3v2_read_as_stored.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <string>
#include <vector>

#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {
// Named: the module is compiled several sources to a unit.
namespace id3v2_as_stored {
namespace {

using TagLib::ID3v2::Frame;

// Whether the tag library read `frame` as grouped (and neither compressed nor encrypted, which it
// keeps as stored). It keeps a frame's flags in the frame's header, which it shows only to the
// frame classes: reached through a pointer to that member, which a class of that kind may take.
struct FrameFlags : Frame {
  static bool grouped(const Frame& frame) {
    const Header* h = (frame.*(&FrameFlags::header))();
    return h->groupingIdentity() && !h->compression() && !h->encryption();
  }
};

// The text of a frame the tag library kept as it is stored (its encoding byte, then the text).
TagLib::String stored_text(const Frame* frame) {
  const auto* unknown = dynamic_cast<const TagLib::ID3v2::UnknownFrame*>(frame);
  if (unknown == nullptr || unknown->data().size() < 5) return TagLib::String();
  return TagLib::String(unknown->data().mid(1),
                        static_cast<TagLib::String::Type>(unknown->data()[0]));
}

// The version 2.2 date joined as the tag library joins version 2.3's: a year of four characters,
// a day of four ("DDMM") and, with it, a time of four ("HHMM").
void join_version_2_2_date(TagLib::ID3v2::Tag& tag) {
  if (tag.header()->majorVersion() != 2) return;
  const TagLib::ID3v2::FrameList& dates = tag.frameList("TDRC");
  const TagLib::ID3v2::FrameList& days = tag.frameList("TDA");
  if (dates.size() != 1 || days.size() != 1) return;
  auto* date = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(dates.front());
  if (date == nullptr || date->fieldList().size() != 1 || date->fieldList().front().size() != 4) {
    return;
  }
  const TagLib::String day = stored_text(days.front());
  if (day.size() != 4) return;
  TagLib::String joined = date->toString() + '-' + day.substr(2, 2) + '-' + day.substr(0, 2);
  const TagLib::ID3v2::FrameList& times = tag.frameList("TIM");
  if (times.size() == 1) {
    const TagLib::String time = stored_text(times.front());
    if (time.size() == 4) joined += 'T' + time.substr(0, 2) + ':' + time.substr(2, 2);
  }
  date->setText(joined);
}

// A stored frame's content as the tag library reads a frame of the tag's version: the frame
// with its id, its size and no flags (the tag's unsynchronisation already undone).
TagLib::ByteVector ungrouped_frame(const id3v2::Frame& frame, int version) {
  const auto size = static_cast<uint32_t>(frame.data.size());
  std::string whole = frame.id;
  // Version 2.4 states it synchsafe (seven bits a byte), version 2.3 plain.
  const int bits = version == 4 ? 7 : 8;
  for (int i = 3; i >= 0; --i)
    whole += static_cast<char>((size >> (bits * i)) & ((1u << bits) - 1));
  whole += std::string(2, '\0') + frame.data;
  return TagLib::ByteVector(whole.data(), static_cast<unsigned int>(whole.size()));
}

// The grouped frames read from their content as stored, in place of the tag library's readings
// of them (the n-th grouped frame it read is the n-th one stored that is not opaque).
void read_grouped_frames(FileType type, TagLib::ID3v2::Tag& tag, const ByteImage& original) {
  std::vector<Frame*> misread;
  for (Frame* f : tag.frameList()) {
    if (FrameFlags::grouped(*f)) misread.push_back(f);
  }
  if (misread.empty()) return;
  Result<std::vector<id3v2::Tag>> stored = read_primary_id3v2(original, type);
  if (!stored || stored->empty()) return;
  std::vector<const id3v2::Frame*> grouped;
  for (const id3v2::Frame& f : stored->front().frames) {
    if (f.group && !f.opaque) grouped.push_back(&f);
  }
  if (grouped.size() != misread.size()) return;
  const int version = stored->front().header.version;
  // The tag's version without its unsynchronisation, which the stored frames no longer carry.
  TagLib::ID3v2::Header plain;
  plain.setMajorVersion(static_cast<unsigned int>(version));
  for (size_t i = 0; i < grouped.size(); ++i) {
    Frame* read = TagLib::ID3v2::FrameFactory::instance()->createFrame(
        ungrouped_frame(*grouped[i], version), &plain);
    if (read == nullptr) continue;
    tag.removeFrame(misread[i]);
    tag.addFrame(read);
  }
}

}  // namespace
}  // namespace id3v2_as_stored

void read_id3v2_as_stored(FileType type, TagLib::ID3v2::Tag* tag, const ByteImage* original) {
  if (tag == nullptr) return;
  id3v2_as_stored::join_version_2_2_date(*tag);
  if (original != nullptr) id3v2_as_stored::read_grouped_frames(type, *tag, *original);
}

}  // namespace vedided::tags::internal
