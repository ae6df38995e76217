// The rows of a table test that could not run here, each with why (no unprivileged user, a flag
// the file system refuses): a row that cannot run is noted and the table goes on with the next, so
// that one such row does not end the rows after it. Once the table is done, the test reports them:
//   if (!skipped.empty()) GTEST_SKIP() << skipped.text();
// which leaves a test that failed elsewhere failed. The test's own thread.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vedided::test_support {

class SkippedRows {
 public:
  // Notes `row` as not run when `why` is not empty (the helpers' "" means it ran), once for each
  // why however often it is noted; returns whether it ran.
  bool note(std::string_view row, std::string_view why) {
    if (why.empty()) return true;
    std::vector<std::string>& rows = rows_[std::string(why)];
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.emplace_back(row);
    return false;
  }

  bool empty() const { return rows_.empty(); }

  // "not run: <why> (<row>; <row>); <why> (<row>)".
  std::string text() const {
    std::string out = "not run: ";
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
      if (it != rows_.begin()) out += "; ";
      out += it->first + " (";
      for (std::size_t i = 0; i < it->second.size(); ++i) {
        if (i > 0) out += "; ";
        out += it->second[i];
      }
      out += ")";
    }
    return out;
  }

 private:
  std::map<std::string, std::vector<std::string>> rows_;  // the rows by why they did not run
};

}  // namespace vedided::test_support
