// The progress event `duplicate_check_progress` of the duplicate check with progress: its record,
// written compactly in declaration order {phase, current, total, groupId, message} (groupId and
// message null when absent), and the texts of each step. A failed emit is ignored. Any thread,
// the fingerprint step's workers included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/json.h"
#include "platform/host.h"

namespace vedided::duplicates {

inline constexpr const char* kDuplicateCheckProgressEvent = "duplicate_check_progress";

enum class DuplicateCheckPhase : std::uint8_t { kScanning, kCalculating, kComplete };
inline constexpr std::array<std::string_view, 3> kDuplicateCheckPhaseNames = {
    "scanning", "calculating", "complete"};

struct DuplicateCheckProgress {
  DuplicateCheckPhase phase = DuplicateCheckPhase::kScanning;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::optional<std::string> group_id;
  std::optional<std::string> message;

  bool operator==(const DuplicateCheckProgress&) const = default;
  static const json::Record& json_record();
};

// The event's payload text.
std::string progress_payload(const DuplicateCheckProgress& progress);

void emit_duplicate_progress(host::EventSink& events, const DuplicateCheckProgress& progress);

// The events of one check, in the order a run sends them. n: tracks, g: possible groups, c:
// certain groups, m: distinct files to fingerprint, k: new fingerprints, t: pool threads.
namespace progress {
DuplicateCheckProgress scan_started(std::uint64_t n);                           // E1
DuplicateCheckProgress scan_position(std::uint64_t i, std::uint64_t n);         // E2
DuplicateCheckProgress groups_found(std::uint64_t g);                           // E3
DuplicateCheckProgress fingerprints_started(std::uint64_t m, std::uint64_t t);  // E4
DuplicateCheckProgress fingerprint_done(std::uint64_t d, std::uint64_t m);      // E5
DuplicateCheckProgress saving(std::uint64_t m, std::uint64_t k);                // E6
DuplicateCheckProgress saved(std::uint64_t m, std::uint64_t k);                 // E7
DuplicateCheckProgress group_relations(std::uint64_t j, std::uint64_t g,
                                       const std::string& group_id);  // E8
DuplicateCheckProgress complete(std::uint64_t c, std::uint64_t g);    // E9
}  // namespace progress

}  // namespace vedided::duplicates

namespace vedided::json {

template <>
struct Codec<duplicates::DuplicateCheckPhase>
    : EnumCodec<duplicates::DuplicateCheckPhase, duplicates::kDuplicateCheckPhaseNames> {};

}  // namespace vedided::json
