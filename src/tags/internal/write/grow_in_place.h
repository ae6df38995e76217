// Internal to the tags module: the new file that an EditStream describes written into the file
// itself in steps, for a new file that differs from the old one only where a container lets a tag
// move into room that no reader reads (past the end, or inside a chunk or atom that readers skip)
// and then be switched to with one small write (growth_layout.h lays such files out and says
// why each step leaves a file that readers read as the old one or the new one).
// The steps, each written and then fsynced before the next, in order: a step that lies where no
// reader reads until a later step switches to it may be of any size and cut anywhere by a kill;
// every other step lies in one 4 KiB block (uncut_block.h), so that a kill leaves it written whole
// or not at all. A step's bytes are the new file's, but where a provisional patch says what its
// first write puts there until a later step writes the new file's bytes over it.
// A failed write or fsync puts back, from the last step done to the first, the old bytes of each
// range that lies in the old file, then cuts the file to its old size and fsyncs it, so that the
// file is the old one again; when that fails too, the cause says so, and the failure is always
// reported. Every write, cut and fsync goes through `env`. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/fs_env.h"
#include "common/result.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

struct GrowthPlan {
  struct Step {
    uint64_t offset = 0;  // in the new file
    uint64_t length = 0;
    bool unread = false;  // no reader reads it before a later step: it may be cut anywhere
  };
  // Bytes that the first write of `offset` puts there in place of the new file's.
  struct Patch {
    uint64_t offset = 0;
    std::string bytes;
  };
  std::vector<Step> steps;
  std::vector<Patch> provisional;
};

// Whether writing `plan`'s steps over the old file makes exactly the new file: every byte of the
// new file that is not the old file's own byte in its place lies in a step, every step not
// `unread` lies in one uncut block and wholly inside the old file or wholly past its end, and
// every provisional patch lies in the first step that writes its bytes and in a later one too.
bool plan_makes_new_file(const EditStream& stream, const GrowthPlan& plan);

// Writes the steps of `plan` (which plan_makes_new_file accepted) into `stream`'s file. Failure:
// the system's text for the cause.
Status grow_in_place(const EditStream& stream, const GrowthPlan& plan, fs::FsEnv& env);

}  // namespace vedided::tags::internal
