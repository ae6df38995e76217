// The update check: fetches the update manifest and says whether it offers a version newer than
// the running one. Never downloads or installs anything.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vedided::shell {

// A semantic version: MAJOR.MINOR.PATCH with optional pre-release identifiers; a leading 'v' and
// build metadata ("+...") are accepted and the metadata ignored.
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};
std::optional<SemVer> parse_version(std::string_view text);
// Negative, zero or positive as `a` precedes, equals or follows `b` (semantic-version order).
int compare_versions(const SemVer& a, const SemVer& b);

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
};

// The offer of a manifest ({"version": text, "notes": text or null, ...}; other keys ignored)
// when its version is newer than `current`, else nothing. Fails on a manifest that is not such an
// object or whose version does not parse.
Result<std::optional<UpdateOffer>> offer_from_manifest(std::string_view manifest,
                                                       std::string_view current);

// The update manifest's path on the update server.
inline constexpr const char* kUpdateManifestPath = "/apps/vedided/updater.json";

// GETs `server` + the manifest path through the HTTP client seam (at most 5 redirects, bounded
// time and size) and judges its answer: 204 means no update, 200 a manifest, anything else a
// failure. Blocking: run it on the blocking pool. Setting `*cancelled` aborts the transfer.
Result<std::optional<UpdateOffer>> check_for_update(const std::string& server,
                                                    std::string_view current,
                                                    const std::atomic<bool>* cancelled = nullptr);

// The page's reply text of an update check: {"version","notes"} or null.
std::string update_offer_json(const std::optional<UpdateOffer>& offer);

}  // namespace vedided::shell
