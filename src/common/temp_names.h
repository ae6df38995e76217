// The names that temporary files carry when they need one: ".vedided-tmp-{pid}-{16 lowercase hex
// digits}", a fixed prefix, the writer's process id and a fixed-length random part, so that no
// user or phone plausibly chose such a name. Only names of exactly this form are ever swept, and
// only once their writer is gone: for this process, when none of its live writers owns the name;
// for another, when kill(pid, 0) answers ESRCH (EPERM means it runs under another user: kept).
// Thread-safe; sweeps never fail (what cannot be removed stays).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_env.h"

namespace vedided::fs {

inline constexpr std::string_view kTempPrefix = ".vedided-tmp-";

// A fresh name owned by a live writer of this process for as long as the object lives: sweeps of
// this process leave a file under it alone. Claimed before any file takes the name. Move-only.
class ClaimedTempName {
 public:
  ClaimedTempName();
  ~ClaimedTempName();
  ClaimedTempName(ClaimedTempName&& other) noexcept;
  ClaimedTempName& operator=(ClaimedTempName&& other) noexcept;
  ClaimedTempName(const ClaimedTempName&) = delete;
  ClaimedTempName& operator=(const ClaimedTempName&) = delete;

  const std::string& name() const { return name_; }
  const char* c_str() const { return name_.c_str(); }

 private:
  std::string name_;  // empty once moved from
};

// The writer's process id when `name` is exactly of the temporaries' form; nothing otherwise
// (another prefix, a pid with a leading zero or out of range, a random part of another length or
// with upper-case digits).
std::optional<pid_t> temp_name_writer(std::string_view name);

// Whether `name` is of the temporaries' form and its writer is gone.
bool is_dead_temporary(std::string_view name);

// Removes those of `names` in the folder open as `dir` that are dead temporaries (regular files
// only: a folder or link of that name stays).
void sweep_temp_names(int dir, const std::vector<std::string>& names, FsEnv& env);

// The same for every name in the folder.
void sweep_temporaries(int dir, FsEnv& env);

// sweep_temporaries the first time this run asks about the folder (by device and inode,
// FsEnv::first_visit); nothing after that.
void sweep_temporaries_once(int dir, FsEnv& env);

}  // namespace vedided::fs
