// The roads that the write of an upload or a pull can take, for tests that fail or crash each of
// its steps: an unnamed temporary; a named one (the file system refuses unnamed files); and a copy
// into the target's file system (the first link of the body into the target folder refused with
// EXDEV, as where that folder lies on another file system).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_support/fault_injection_env.h"

namespace vedided::wifi {

enum class WriteRoad { kUnnamed, kNamed, kOtherFileSystem };

inline const auto kEveryWriteRoad =
    ::testing::Values(WriteRoad::kUnnamed, WriteRoad::kNamed, WriteRoad::kOtherFileSystem);

// Sets the fake up for the road.
inline void take_road(WriteRoad road, fs::FaultInjectionEnv& env) {
  if (road == WriteRoad::kNamed) env.refuse_unnamed_files();
  if (road == WriteRoad::kOtherFileSystem) env.fail_nth(fs::FsCall::kLink, 1, EXDEV);
}

// Whether the `n`th call of `call` is the one the road itself refuses (not a step to fail again).
inline bool road_refuses(WriteRoad road, fs::FsCall call, int n) {
  return road == WriteRoad::kOtherFileSystem && call == fs::FsCall::kLink && n == 1;
}

inline std::string road_name(const ::testing::TestParamInfo<WriteRoad>& info) {
  switch (info.param) {
    case WriteRoad::kUnnamed:
      return "Unnamed";
    case WriteRoad::kNamed:
      return "Named";
    default:
      return "OtherFileSystem";
  }
}

}  // namespace vedided::wifi
