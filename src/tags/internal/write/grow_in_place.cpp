#include "tags/internal/write/grow_in_place.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tags/internal/write/uncut_block.h"

namespace vedided::tags::internal {
namespace {

using Step = GrowthPlan::Step;
using Piece = EditStream::Piece;

// The bytes a step writes at a time.
constexpr uint64_t kWriteChunk = 1 << 20;
// New bytes the tag library wrote over the old file that are compared with what they replace
// (a container size it wrote again unchanged): at most this many at a time.
constexpr uint64_t kComparedPiece = 64 * 1024;

bool covers(const Step& r, uint64_t offset, uint64_t length) {
  return offset >= r.offset && offset - r.offset <= r.length &&
         length <= r.length - (offset - r.offset);
}

bool within_steps(const std::vector<Step>& steps, uint64_t offset, uint64_t length) {
  // The steps' ranges joined: each byte in one of them.
  while (length > 0) {
    uint64_t reach = offset;
    for (const Step& r : steps) {
      if (r.offset <= offset && r.offset + r.length > offset) {
        reach = std::max(reach, r.offset + r.length);
      }
    }
    if (reach == offset) return false;
    const uint64_t n = std::min(length, reach - offset);
    offset += n;
    length -= n;
  }
  return true;
}

// Whether a piece of new bytes holds just what the old file holds in its place.
bool same_as_old(const EditStream& stream, const Piece& p) {
  if (p.start >= stream.original_size() || p.length > stream.original_size() - p.start ||
      p.length > kComparedPiece) {
    return false;
  }
  std::string old(static_cast<size_t>(p.length), '\0');
  return stream.read_original(old.data(), old.size(), p.start) == 0 && old == stream.bytes(p);
}

// The first step that writes any byte of `patch`, when it writes all of them.
std::optional<size_t> first_writer(const GrowthPlan& plan, const GrowthPlan::Patch& patch) {
  for (size_t k = 0; k < plan.steps.size(); ++k) {
    const Step& r = plan.steps[k];
    if (r.offset < patch.offset + patch.bytes.size() && patch.offset < r.offset + r.length) {
      if (!covers(r, patch.offset, patch.bytes.size())) return std::nullopt;
      return k;
    }
  }
  return std::nullopt;
}

// What the steps write and what they write over, all read before the first write, so that no
// read meets a byte a step has already changed.
struct StepBytes {
  std::string now;     // the new file's bytes of the range, provisional patches put over them
  std::string before;  // the old file's bytes of the part of the range inside it
};

int read_steps(const EditStream& stream, const GrowthPlan& plan, std::vector<StepBytes>& out) {
  out.resize(plan.steps.size());
  for (size_t k = 0; k < plan.steps.size(); ++k) {
    const Step& r = plan.steps[k];
    StepBytes& b = out[k];
    b.now.resize(static_cast<size_t>(r.length));
    if (const int err = stream.read_edited(b.now.data(), b.now.size(), r.offset)) return err;
    for (const GrowthPlan::Patch& patch : plan.provisional) {
      if (first_writer(plan, patch) == k) {
        b.now.replace(static_cast<size_t>(patch.offset - r.offset), patch.bytes.size(),
                      patch.bytes);
      }
    }
    const uint64_t end = std::min(r.offset + r.length, stream.original_size());
    if (r.offset < end) {
      b.before.resize(static_cast<size_t>(end - r.offset));
      if (const int err = stream.read_original(b.before.data(), b.before.size(), r.offset)) {
        return err;
      }
    }
  }
  return 0;
}

int write_at(const EditStream& stream, std::string_view bytes, uint64_t offset, fs::FsEnv& env) {
  for (uint64_t done = 0; done < bytes.size();) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(kWriteChunk, bytes.size() - done));
    if (const int err =
            env.write_at(stream.fd(), bytes.substr(done, n), static_cast<off_t>(offset + done))) {
      return err;
    }
    done += n;
  }
  return 0;
}

// Puts the file back as it was, from the last of the `done` steps to the first: the old bytes of
// each range inside the old file, then the old size; then fsyncs it. 0, or the first failure.
int put_back(const EditStream& stream, const GrowthPlan& plan, const std::vector<StepBytes>& bytes,
             size_t done, fs::FsEnv& env) {
  int first_err = 0;
  auto note = [&](int err) {
    if (err != 0 && first_err == 0) first_err = err;
  };
  for (size_t k = done; k-- > 0;) {
    if (!bytes[k].before.empty())
      note(write_at(stream, bytes[k].before, plan.steps[k].offset, env));
  }
  if (stream.edited_size() > stream.original_size()) {
    note(env.truncate(stream.fd(), static_cast<off_t>(stream.original_size())));
  }
  note(env.sync(stream.fd()));
  return first_err;
}

}  // namespace

bool plan_makes_new_file(const EditStream& stream, const GrowthPlan& plan) {
  const uint64_t old_size = stream.original_size(), new_size = stream.edited_size();
  if (plan.steps.empty()) return false;
  for (size_t k = 0; k < plan.steps.size(); ++k) {
    const Step& r = plan.steps[k];
    if (r.length == 0 || r.offset > new_size || r.length > new_size - r.offset) return false;
    if (!r.unread && (!same_block(r.offset, r.offset + r.length) ||
                      (r.offset < old_size && r.offset + r.length > old_size))) {
      return false;
    }
  }
  for (const Piece& p : stream.pieces()) {
    const bool in_place = p.buffer == EditStream::kOriginal && p.source == p.start;
    if (in_place || within_steps(plan.steps, p.start, p.length)) continue;
    if (p.buffer == EditStream::kOriginal || !same_as_old(stream, p)) return false;
  }
  for (const GrowthPlan::Patch& patch : plan.provisional) {
    const std::optional<size_t> first = first_writer(plan, patch);
    if (!first) return false;
    bool written_over = false;
    for (size_t k = *first + 1; k < plan.steps.size(); ++k) {
      written_over |= covers(plan.steps[k], patch.offset, patch.bytes.size());
    }
    if (!written_over) return false;
  }
  return true;
}

Status grow_in_place(const EditStream& stream, const GrowthPlan& plan, fs::FsEnv& env) {
  std::vector<StepBytes> bytes;
  if (const int err = read_steps(stream, plan, bytes)) return errno_error(err);
  for (size_t k = 0; k < plan.steps.size(); ++k) {
    int err = write_at(stream, bytes[k].now, plan.steps[k].offset, env);
    if (err == 0) err = env.sync(stream.fd());
    if (err == 0) continue;
    // The failed step may be written in part: it is put back too.
    if (const int restore_err = put_back(stream, plan, bytes, k + 1, env); restore_err != 0) {
      return Error{std::string(std::strerror(err)) +
                   "; the old bytes could not be put back: " + std::strerror(restore_err)};
    }
    return errno_error(err);
  }
  return ok_status();
}

}  // namespace vedided::tags::internal
