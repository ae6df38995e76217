/*
 * Builds the progress records of a duplicate check, writes them as JSON and sends them through the
 * host's event sink. The step functions get phase, counters and text from make, which leaves the
 * group id empty; only group_relations fills it in afterwards.
 */
#include "duplicates/check_progress.h"

#include <utility>

namespace vedided::duplicates {
namespace {

using Phase = DuplicateCheckPhase;

DuplicateCheckProgress make(Phase phase, std::uint64_t current, std::uint64_t total,
                            std::string message) {
  // The values are matched to the struct by position. Swapping current and total in its
  // declaration would still compile and would mix up the counters.
  return {phase, current, total, std::nullopt, std::move(message)};
}

}  // namespace

const json::Record& DuplicateCheckProgress::json_record() {
  using json::field;
  // Built once, even when several worker threads make the first call together, and the returned
  // reference stays valid while the program runs.
  static const json::Record r("DuplicateCheckProgress",
                              {
                                  field<&DuplicateCheckProgress::phase>("phase"),
                                  field<&DuplicateCheckProgress::current>("current"),
                                  field<&DuplicateCheckProgress::total>("total"),
                                  field<&DuplicateCheckProgress::group_id>("groupId"),
                                  field<&DuplicateCheckProgress::message>("message"),
                              });
  return r;
}

std::string progress_payload(const DuplicateCheckProgress& progress) {
  return json::write_text(progress);
}

void emit_duplicate_progress(host::EventSink& events, const DuplicateCheckProgress& progress) {
  (void)events.emit(kDuplicateCheckProgressEvent, progress_payload(progress));
}

namespace progress {

DuplicateCheckProgress scan_started(std::uint64_t n) {
  return make(Phase::kScanning, 0, n, "正在扫描重复文件...");
}
// The run reports only positions divisible by 100, so 250 tracks give at most 0, 100 and 200, and
// no final 250/250.
DuplicateCheckProgress scan_position(std::uint64_t i, std::uint64_t n) {
  return make(Phase::kScanning, i, n,
              "正在扫描... (" + std::to_string(i) + "/" + std::to_string(n) + ")");
}
// The total counts groups here, files from fingerprints_started to saved, and groups again in
// group_relations. Within this one phase current can therefore drop back and total can change.
DuplicateCheckProgress groups_found(std::uint64_t g) {
  return make(Phase::kCalculating, 0, g, "正在计算 " + std::to_string(g) + " 组声纹相似度...");
}
DuplicateCheckProgress fingerprints_started(std::uint64_t m, std::uint64_t t) {
  return make(
      Phase::kCalculating, 0, m,
      "正在计算 " + std::to_string(m) + " 个文件的声纹(使用 " + std::to_string(t) + " 线程)...");
}
DuplicateCheckProgress fingerprint_done(std::uint64_t d, std::uint64_t m) {
  return make(Phase::kCalculating, d, m,
              "正在计算声纹... (" + std::to_string(d) + "/" + std::to_string(m) + ")");
}
// Both counters are m because the fingerprint step is over; k shows up only in the text. With m =
// 10 and k = 3 the counters read 10/10 and the text names 3.
DuplicateCheckProgress saving(std::uint64_t m, std::uint64_t k) {
  return make(Phase::kCalculating, m, m,
              "正在保存 " + std::to_string(k) + " 个新计算的声纹数据...");
}
// Sent only once library.json has been written; after a failed write the run goes from saving
// straight to group_relations.
DuplicateCheckProgress saved(std::uint64_t m, std::uint64_t k) {
  return make(Phase::kCalculating, m, m, "已保存 " + std::to_string(k) + " 个新计算的声纹数据");
}
// j counts from 0 and the text from 1: j = 0 with g = 4 gives current 0 and "1/4" in the text.
DuplicateCheckProgress group_relations(std::uint64_t j, std::uint64_t g,
                                       const std::string& group_id) {
  DuplicateCheckProgress p =
      make(Phase::kCalculating, j, g,
           "正在计算第 " + std::to_string(j + 1) + "/" + std::to_string(g) + " 组...");
  p.group_id = group_id;
  return p;
}
// Both counters are g, so they are 0/0 when no possible groups were formed, and a percentage must
// not be taken by plain division. c appears only in the text.
DuplicateCheckProgress complete(std::uint64_t c, std::uint64_t g) {
  return make(
      Phase::kComplete, g, g,
      "检测完成：一定重复 " + std::to_string(c) + " 组，可能重复 " + std::to_string(g) + " 组");
}

}  // namespace progress
}  // namespace vedided::duplicates
