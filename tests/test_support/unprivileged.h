// Runs part of a test as an ordinary user, so that cases which rely on file modes run when the
// tests run as root (as they do in CI), for whom every mode allows everything.
//
// `as_unprivileged(fixture, body, groups)` hands the folder `fixture` and everything in it to the
// user "nobody" (group "nogroup"; modes are kept), then forks; when this process is root the
// child drops to that user, with `groups` as its only supplementary groups, and runs `body`;
// failures are reported as in_child (child_process.h) reports them. Returns "" when the body ran,
// else why it could not run (no such user, the fixture out of that user's reach, the drop
// refused), for the caller's GTEST_SKIP. Call it from the test's own thread only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "test_support/child_process.h"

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

// Drops this process (a forked child: it cannot come back) to `ids`, with `groups` as its only
// supplementary groups: "" or why not.
inline std::string drop_to(const UnprivilegedIds& ids, const std::vector<gid_t>& groups = {}) {
  if (::setgroups(groups.size(), groups.data()) != 0 ||
      ::setresgid(ids.gid, ids.gid, ids.gid) != 0 || ::setresuid(ids.uid, ids.uid, ids.uid) != 0) {
    return std::string("dropping to the user \"nobody\" was refused: ") + std::strerror(errno);
  }
  return "";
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
  return in_child([&]() -> std::string { return root ? drop_to(ids, groups) : ""; }, body);
}

}  // namespace vedided::test_support
