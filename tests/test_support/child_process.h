// Runs part of a test in a forked child, for what must not touch the test process itself (a
// dropped user, a private network namespace, a lowered descriptor limit).
//
// `in_child(prepare, body)` forks; the child runs `prepare`, and when it returns "" runs `body`.
// Test failures recorded in the child (EXPECT_*, ASSERT_*) are reported in the parent at their
// own file and line; a child that crashes or exits early fails the test. Returns "" when the body
// ran, else what `prepare` said stood in the way, for the caller's GTEST_SKIP. Call it from the
// test's own thread only.
#pragma once

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace vedided::test_support {

namespace child_detail {

inline void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The child's report is "ran:" and then, per failure, its file, line and message, each written
// as "<length>:<bytes>"; or "refused:" and what stood in the way.
inline std::string field(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

inline bool read_field(const std::string& in, size_t& at, std::string& out) {
  size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  size_t len = std::stoul(in.substr(at, colon - at));
  if (colon + 1 + len > in.size()) return false;
  out = in.substr(colon + 1, len);
  at = colon + 1 + len;
  return true;
}

}  // namespace child_detail

inline std::string in_child(const std::function<std::string()>& prepare,
                            const std::function<void()>& body) {
  namespace d = child_detail;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (child == 0) {
    ::close(fds[0]);
    if (std::string refused = prepare(); !refused.empty()) {
      d::write_all(fds[1], "refused:" + refused);
      ::_exit(0);
    }
    std::string report = "ran:";
    {
      ::testing::TestPartResultArray results;
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      body();
      for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        report += d::field(r.file_name() ? r.file_name() : "") +
                  d::field(std::to_string(r.line_number())) + d::field(r.message());
      }
    }
    d::write_all(fds[1], report);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the test's child process ended abnormally (status " << status << ")";
    return "";
  }
  if (report.rfind("refused:", 0) == 0) return report.substr(8);
  if (report.rfind("ran:", 0) != 0) {
    ADD_FAILURE() << "the test's child process ended before its body finished";
    return "";
  }
  size_t at = 4;
  std::string file, line, message;
  while (at < report.size() && d::read_field(report, at, file) && d::read_field(report, at, line) &&
         d::read_field(report, at, message)) {
    ADD_FAILURE_AT(file.c_str(), std::stoi(line)) << "in the test's child process: " << message;
  }
  return "";
}

}  // namespace vedided::test_support
