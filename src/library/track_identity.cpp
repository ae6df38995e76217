#include "library/track_identity.h"

#include "common/digest.h"
#include "common/text.h"

namespace vedided::library {

std::string path_relative_to_root(const std::filesystem::path& root,
                                  const std::filesystem::path& path) {
  auto p = path.begin();
  bool under = true;
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator on the root
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != *r) {
      under = false;
      break;
    }
    ++p;
  }
  if (!under) return text::lossy_utf8(path.string());
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += p->string();
  }
  return text::lossy_utf8(out);
}

std::string track_id_from_rel_path(std::string_view rel_path) { return md5_hex(rel_path); }

}  // namespace vedided::library
