// test_duplicate_detection: runs find_all_duplicates and prints a readable report of its certain
// and possible groups on the standard output, one diagnostic line at a time; returns the summary.
// Main thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "duplicates/duplicate_records.h"
#include "shell/app_state.h"

namespace vedided::duplicates {

// "文件指纹相同", "声纹ID相同", "歌曲信息相同", "文件名相同", "声纹相似".
std::string_view duplicate_reason_label(DuplicateReason reason);

// Prints the report of `result`.
void print_duplicate_report(const DuplicateCheckResult& result);

// "检测完成：一定重复 {} 组，可能重复 {} 组". Errors: those of find_all_duplicates, unchanged.
Result<std::string> test_duplicate_detection(shell::AppState& state);

}  // namespace vedided::duplicates
