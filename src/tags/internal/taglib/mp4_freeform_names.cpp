#include "tags/internal/taglib/mp4_freeform_names.h"

#include <taglib/mp4tag.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "tags/internal/walks/image_bytes.h"
#include "tags/internal/walks/mp4_atoms.h"

namespace vedided::tags::internal {
// Named: the module is compiled several sources to a unit.
namespace freeform_names {
namespace {

// A full atom's version and flags, before the text of a `mean` or `name`.
constexpr uint64_t kVersionAndFlags = 4;
// What a colon becomes in the key the tag library is given: a byte no mean or name holds (a
// control character) and of the colon's length.
constexpr char kNoColon = '\x1f';

// A freeform item's `mean` and `name` atoms and their texts.
struct Freeform {
  std::optional<Mp4Atom> mean_atom, name_atom;
  std::string mean, name;
};

Result<std::vector<Freeform>> freeform_items(const ByteImage& image) {
  std::vector<Freeform> out;
  Result<std::optional<Mp4Atom>> ilst = mp4_find(image, {"moov", "udta", "meta", "ilst"});
  if (!ilst) return std::move(ilst).take_error();
  if (!*ilst) return out;
  Result<std::vector<Mp4Atom>> items = mp4_children(image, *ilst);
  if (!items) return std::move(items).take_error();
  for (const Mp4Atom& item : *items) {
    if (item.name != "----" || item.end < item.body || item.end > (*ilst)->end) continue;
    Result<std::vector<Mp4Atom>> parts = mp4_children(image, item);
    if (!parts) return std::move(parts).take_error();
    Freeform f;
    for (const Mp4Atom& part : *parts) {
      if (part.name != "mean" && part.name != "name") continue;
      if (part.end < part.body + kVersionAndFlags || part.end > item.end) break;
      Result<std::string> text = image_bytes::read_part(image, part.body + kVersionAndFlags,
                                                        part.end - part.body - kVersionAndFlags);
      if (!text) return std::move(text).take_error();
      if (part.name == "mean" && !f.mean_atom) {
        f.mean_atom = part;
        f.mean = std::move(*text);
      } else if (part.name == "name" && !f.name_atom) {
        f.name_atom = part;
        f.name = std::move(*text);
      }
    }
    if (f.mean_atom && f.name_atom) out.push_back(std::move(f));
  }
  return out;
}

std::string without_colons(std::string s) {
  std::replace(s.begin(), s.end(), ':', kNoColon);
  return s;
}

TagLib::String key_of(const std::string& mean, const std::string& name) {
  return TagLib::String("----:" + mean + ":" + name, TagLib::String::UTF8);
}

}  // namespace

Result<HeldFreeformNames> hold(FileType type, const EditStream& stream, TagLib::Tag* primary) {
  HeldFreeformNames out;
  auto* tag = dynamic_cast<TagLib::MP4::Tag*>(primary);
  if (type != FileType::kMp4 || tag == nullptr) return out;
  // The tag library's keys tell whether any is of that kind: "----:", its mean, ":", its name.
  const TagLib::MP4::ItemMap& keys = tag->itemMap();
  if (std::none_of(keys.begin(), keys.end(), [](const auto& item) {
        const std::string key = item.first.to8Bit(true);
        return key.rfind("----:", 0) == 0 && std::count(key.begin(), key.end(), ':') > 2;
      })) {
    return out;
  }
  const ByteImage image{stream.original_size(), [&](char* bytes, size_t length, uint64_t offset) {
                          return stream.read_original(bytes, length, offset);
                        }};
  Result<std::vector<Freeform>> stored = freeform_items(image);
  if (!stored) return std::move(stored).take_error();
  for (const Freeform& f : *stored) {
    if (f.mean.find(':') == std::string::npos && f.name.find(':') == std::string::npos) continue;
    const TagLib::String key = key_of(f.mean, f.name);
    HeldFreeformNames::Held held{f.mean, f.name, without_colons(f.mean), without_colons(f.name)};
    const TagLib::String written = key_of(held.written_mean, held.written_name);
    // An item the tag library did not read under that key (a second one of it, a key another
    // item's colons make the same), or a written key already taken, is left to the item check.
    if (!tag->contains(key) || tag->contains(written)) continue;
    const TagLib::MP4::Item item = tag->item(key);
    tag->removeItem(key);
    tag->setItem(written, item);
    out.held.push_back(std::move(held));
  }
  return out;
}

Status put_back(const HeldFreeformNames& names, EditStream& stream) {
  if (names.held.empty()) return ok_status();
  const ByteImage image{stream.edited_size(), [&](char* bytes, size_t length, uint64_t offset) {
                          return stream.read_edited(bytes, length, offset);
                        }};
  Result<std::vector<Freeform>> written = freeform_items(image);
  if (!written) return std::move(written).take_error();
  for (const HeldFreeformNames::Held& held : names.held) {
    for (const Freeform& f : *written) {
      if (f.mean != held.written_mean || f.name != held.written_name) continue;
      for (const auto& [atom, text] :
           {std::pair{*f.mean_atom, held.mean}, std::pair{*f.name_atom, held.name}}) {
        stream.seek(static_cast<long>(atom.body + kVersionAndFlags));
        stream.writeBlock(TagLib::ByteVector(text.data(), static_cast<unsigned int>(text.size())));
      }
      break;
    }
  }
  return ok_status();
}

}  // namespace freeform_names

Result<HeldFreeformNames> hold_freeform_names(FileType type, const EditStream& stream,
                                              TagLib::Tag* primary) {
  return freeform_names::hold(type, stream, primary);
}

Status put_back_freeform_names(const HeldFreeformNames& names, EditStream& stream) {
  return freeform_names::put_back(names, stream);
}

}  // namespace vedided::tags::internal
