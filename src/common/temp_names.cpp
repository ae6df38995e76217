/*
 * Hands out unique temporary file names and removes files whose writers are gone. A claim
 * registers its name in one set shared by the whole process, and a sweep consults that set for
 * names carrying this process's id, while a signal probe decides for other ids. A folder sweep
 * lists the names, parses each one, tests its writer, and only then stats and unlinks. A claim
 * must therefore be held for as long as its file has to survive sweeps.
 */
#include "common/temp_names.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <unordered_set>
#include <utility>

namespace vedided::fs {
namespace {

// Sixteen hex digits use up exactly the 64 bits of one generator draw.
constexpr std::size_t kRandomDigits = 16;
// The kernel's largest process id (PID_MAX_LIMIT): seven decimal digits at most.
constexpr long kMaxPid = 4194304;

// The names that live writers of this process own.
class LiveNames {
 public:
  // False when the name is already owned, which makes the claiming constructor draw again.
  bool add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.insert(name).second;
  }
  void remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.erase(name);
  }
  bool contains(std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_.contains(std::string(name));
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> names_;
};

LiveNames& live_names() {
  static LiveNames* names = new LiveNames();  // never destroyed: writers may outlive statics
  return *names;
}

// One generator per thread, so no lock is needed. The lowest four bits come first: a draw ending
// in 0x1a gives text starting with "a1".
std::string random_digits() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t bits = rng();
  std::string out(kRandomDigits, '0');
  for (char& c : out) {
    c = kHex[bits & 0xf];
    bits >>= 4;
  }
  return out;
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

ClaimedTempName::ClaimedTempName() {
  const std::string stem = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
  do {
    name_ = stem + random_digits();
  } while (!live_names().add(name_));
}

ClaimedTempName::~ClaimedTempName() {
  // An empty name marks a moved-from object, which owns nothing and must not touch the set.
  if (!name_.empty()) live_names().remove(name_);
}

// The exchange empties the source for certain, which a plain string move does not promise, so only
// one object ever removes the name.
ClaimedTempName::ClaimedTempName(ClaimedTempName&& other) noexcept
    : name_(std::exchange(other.name_, std::string())) {}

ClaimedTempName& ClaimedTempName::operator=(ClaimedTempName&& other) noexcept {
  if (this != &other) {
    if (!name_.empty()) live_names().remove(name_);
    name_ = std::exchange(other.name_, std::string());
  }
  return *this;
}

std::optional<pid_t> temp_name_writer(std::string_view name) {
  if (!name.starts_with(kTempPrefix)) return std::nullopt;
  name.remove_prefix(kTempPrefix.size());
  const std::size_t dash = name.find('-');
  // At most seven digits keeps the sum below from overflowing. Refusing a leading zero also rules
  // out pid 0, with which kill would address the caller's own process group.
  if (dash == std::string_view::npos || dash == 0 || dash > 7 || name[0] == '0') {
    return std::nullopt;
  }
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  const std::string_view random = name.substr(dash + 1);
  if (pid > kMaxPid || random.size() != kRandomDigits) return std::nullopt;
  for (char c : random) {
    if (!lower_hex(c)) return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

bool is_dead_temporary(std::string_view name) {
  const std::optional<pid_t> writer = temp_name_writer(name);
  if (!writer) return false;
  // The probe would always find this process alive, so the set decides. A file left by an earlier
  // process that had the same pid counts as dead too.
  if (*writer == ::getpid()) return !live_names().contains(name);
  return ::kill(*writer, 0) != 0 && errno == ESRCH;
}

void sweep_temp_names(int dir, const std::vector<std::string>& names, FsEnv& env) {
  for (const std::string& name : names) {
    if (!is_dead_temporary(name)) continue;
    struct stat st {};
    if (env.stat_at(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    (void)env.unlink_at(dir, name.c_str(), 0);
  }
}

void sweep_temporaries(int dir, FsEnv& env) {
  std::vector<std::string> names;
  if (env.list_dir(dir, names) != 0) return;
  sweep_temp_names(dir, names, env);
}

void sweep_temporaries_once(int dir, FsEnv& env) {
  struct stat st {};
  // On a failed stat first_visit is not asked, so a later call can still sweep the folder.
  if (env.stat_at(dir, "", st, AT_EMPTY_PATH) != 0) return;
  if (env.first_visit(st.st_dev, st.st_ino)) sweep_temporaries(dir, env);
}

}  // namespace vedided::fs
