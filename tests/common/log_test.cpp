/*
 * Checks that each log call yields one escaped line, on the standard streams or in a capture that
 * replaces them for a scope.
 */
#include "common/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/log_capture.h"

namespace vedided::log {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(LogSink, StandardStreamsGetOneEscapedLineEach) {
  ::testing::internal::CaptureStderr();
  // The line break inside the path must come out as a backslash and an 'n', or one message could
  // pass for two; the only real newline is the final one.
  error_line("[music-server] Path check: path='/a\nb'");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[music-server] Path check: path='/a\\nb'\n");
  ::testing::internal::CaptureStdout();
  output_line("已加载 3 个声纹指纹数据");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "已加载 3 个声纹指纹数据\n");
}

TEST(LogSink, DestinationReceivesEscapedLinesAndIsRestored) {
  {
    test_support::LogCapture capture;
    error_line("a\r\n[Vedided] forged");
    output_line("plain");
    EXPECT_THAT(capture.entries(), ElementsAre(Pair(Stream::kError, "a\\r\\n[Vedided] forged"),
                                               Pair(Stream::kOutput, "plain")));
  }
  ::testing::internal::CaptureStderr();
  // The capture ended with its block, so this line must reach stderr again.
  error_line("back on the stream");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "back on the stream\n");
}

}  // namespace
}  // namespace vedided::log
