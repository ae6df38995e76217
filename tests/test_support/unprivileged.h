// Runs part of a test as an ordinary user, so that cases which rely on file modes run when the
// tests run as root (as they do in CI), for whom every mode allows everything.
//
// `as_unprivileged(fixture, body, groups)` hands the folder `fixture` and everything in it to the
// user "nobody" (group "nogroup"; modes are kept), then forks; when this process is root the
// child drops to that user, with `groups` as its only supplementary groups, and runs `body`. Test
// failures recorded in the child (EXPECT_*, ASSERT_*) are reported in the parent at their own file
// and line; a child that crashes or exits early fails the test. Returns "" when the body ran, else
// why it could not run (no such user, the fixture out of that user's reach, the drop refused), for
// the caller's GTEST_SKIP. Call it from the test's own thread only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace vedided::test_support {

struct UnprivilegedIds {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string problem;  // set when there is no such user
};

inline UnprivilegedIds unprivileged_ids() {
  UnprivilegedIds ids;
  const passwd* user = ::getpwnam("nobody");
  if (user == nullptr || user->pw_uid == 0) {
    ids.problem = "this system has no user \"nobody\" to drop to";
    return ids;
  }
  ids.uid = user->pw_uid;
  const group* nogroup = ::getgrnam("nogroup");
  ids.gid = nogroup != nullptr ? nogroup->gr_gid : user->pw_gid;
  return ids;
}

namespace unprivileged_detail {

// Hands `path` and everything beneath it (links themselves, not their targets) to `ids`, once
// every folder above it lets others pass. Returns "" or the cause.
inline std::string give_to_unprivileged(const std::filesystem::path& path,
                                        const UnprivilegedIds& ids) {
  auto give = [&](const std::filesystem::path& p) -> std::string {
    if (::lchown(p.c_str(), ids.uid, ids.gid) != 0) {
      return "chown " + p.string() + ": " + std::strerror(errno);
    }
    return "";
  };
  for (std::filesystem::path up = path.parent_path(); !up.empty(); up = up.parent_path()) {
    struct stat st;
    if (::stat(up.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return "the user \"nobody\" cannot reach " + up.string();
    }
    if (up == up.root_path()) break;
  }
  if (std::string e = give(path); !e.empty()) return e;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (std::string e = give(it->path()); !e.empty()) return e;
  }
  return ec ? "walk " + path.string() + ": " + ec.message() : "";
}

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
// as "<length>:<bytes>".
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

}  // namespace unprivileged_detail

inline std::string as_unprivileged(const std::filesystem::path& fixture,
                                   const std::function<void()>& body,
                                   const std::vector<gid_t>& groups = {}) {
  namespace d = unprivileged_detail;
  const bool root = ::geteuid() == 0;
  UnprivilegedIds ids;
  if (root) {
    ids = unprivileged_ids();
    if (!ids.problem.empty()) return ids.problem;
    if (std::string e = d::give_to_unprivileged(fixture, ids); !e.empty()) return e;
  }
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
    if (root && (::setgroups(groups.size(), groups.data()) != 0 ||
                 ::setresgid(ids.gid, ids.gid, ids.gid) != 0 ||
                 ::setresuid(ids.uid, ids.uid, ids.uid) != 0)) {
      d::write_all(fds[1], "refused:" + std::string(std::strerror(errno)));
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
    ADD_FAILURE() << "the unprivileged child ended abnormally (status " << status << ")";
    return "";
  }
  if (report.rfind("refused:", 0) == 0) {
    return "dropping to the user \"nobody\" was refused: " + report.substr(8);
  }
  if (report.rfind("ran:", 0) != 0) {
    ADD_FAILURE() << "the unprivileged child ended before its body finished";
    return "";
  }
  size_t at = 4;
  std::string file, line, message;
  while (at < report.size() && d::read_field(report, at, file) && d::read_field(report, at, line) &&
         d::read_field(report, at, message)) {
    ADD_FAILURE_AT(file.c_str(), std::stoi(line)) << "in the unprivileged child: " << message;
  }
  return "";
}

}  // namespace vedided::test_support
