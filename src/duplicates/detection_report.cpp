/*
 * Runs the duplicate check without progress events, prints the groups as indented lines and
 * returns a one-line summary to the caller. The report takes the certain groups first and then the
 * possible ones, with one shared routine for both. If the check fails, its error is returned and
 * no report is printed.
 */
#include "duplicates/detection_report.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "common/log.h"
#include "duplicates/duplicate_check.h"

namespace vedided::duplicates {
namespace {

// " (相似度: 93.4%)" for a group with a similarity, else nothing.
std::string similarity_suffix(const DuplicateGroup& group) {
  if (!group.similarity) return "";
  char digits[64];
  // The similarity is a fraction, so 0.934 prints as 93.4; rounding to one decimal can turn 0.9996
  // into 100.0.
  std::snprintf(digits, sizeof digits, "%.1f", *group.similarity * 100);
  return std::string(" (相似度: ") + digits + "%)";
}

void print_groups(const char* heading, const std::vector<DuplicateGroup>& groups) {
  // The heading must bring its own trailing space, as the count is appended directly. An empty
  // list still prints this line, with 0.
  log::output_line(std::string(heading) + std::to_string(groups.size()) + " 组");
  for (const DuplicateGroup& g : groups) {
    log::output_line("  [" + std::string(duplicate_reason_label(g.reason)) + "] " +
                     std::to_string(g.tracks.size()) + " 个文件" + similarity_suffix(g));
    for (const TrackV2& t : g.tracks) log::output_line("    - " + t.abs_path);
    log::output_line("");
  }
}

}  // namespace

std::string_view duplicate_reason_label(DuplicateReason reason) {
  switch (reason.value) {
    case DuplicateReason::kFileHash:
      return "文件指纹相同";
    case DuplicateReason::kAcoustId:
      return "声纹ID相同";
    case DuplicateReason::kMetadata:
      return "歌曲信息相同";
    case DuplicateReason::kFileName:
      return "文件名相同";
    case DuplicateReason::kFingerprintSimilar:
      return "声纹相似";
  }
  // Reached only for a value outside the cases above; the report then shows empty brackets.
  return "";
}

void print_duplicate_report(const DuplicateCheckResult& result) {
  log::output_line("");
  log::output_line("=== 重复检测结果 ===");
  log::output_line("");
  print_groups("【一定重复】共 ", result.certain_groups);
  print_groups("【可能重复】共 ", result.possible_groups);
}

Result<std::string> test_duplicate_detection(shell::AppState& state) {
  Result<DuplicateCheckResult> result = find_all_duplicates(state);
  if (!result) return std::move(result).take_error();
  print_duplicate_report(*result);
  // The wording equals the text of progress::complete, so the two must be changed together to stay
  // alike.
  return "检测完成：一定重复 " + std::to_string(result->certain_groups.size()) + " 组，可能重复 " +
         std::to_string(result->possible_groups.size()) + " 组";
}

}  // namespace vedided::duplicates
