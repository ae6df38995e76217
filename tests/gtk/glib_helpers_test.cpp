// The GLib helpers of the desktop host, run on a main context of the test's own thread.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/gtk/chunk_stream.h"
#include "host/gtk/main_executor.h"

namespace vedided::host::gtk {
namespace {

// Iterates the default main context until `done` holds (or a generous bound passes).
template <class F>
bool spin_until(F done) {
  // Passing FALSE makes an iteration return at once when nothing is ready, so the bound counts
  // turns and not time. Testing `done` again on return lets a condition met by the last turn
  // count.
  for (int i = 0; i < 200000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(GlibMainExecutor, RunsPostsFromManyThreadsOnTheMainThreadInOrderPerThread) {
  GlibMainExecutor executor;
  std::vector<std::pair<int, int>> ran;  // touched on this thread only
  std::atomic<bool> off_main{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        executor.post([&, t, i] {
          if (!executor.on_main_thread()) off_main = true;
          ran.emplace_back(t, i);
        });
      }
    });
  }
  // Joining first means all 4 * 200 = 800 posts are made before the context is turned. It also
  // keeps a failed ASSERT below from destroying threads that are still joinable, which would
  // terminate the program.
  for (std::thread& th : threads) th.join();
  ASSERT_TRUE(spin_until([&] { return ran.size() == 800; }));
  EXPECT_FALSE(off_main);
  // `next[t]` is the index expected next from thread t, so threads may interleave freely: (0,0),
  // (2,0), (0,1) passes, while (0,1) before (0,0) fails.
  std::vector<int> next(4, 0);
  for (auto [t, i] : ran) EXPECT_EQ(i, next[t]++) << "thread " << t;
}

TEST(GlibMainExecutor, NeverRunsInlineAndKeepsDrainingInsideANestedLoop) {
  GlibMainExecutor executor;
  std::vector<std::string> order;
  executor.post([&] {
    order.push_back("outer begins");
    // A modal dialog's nested loop: what was posted meanwhile must still run.
    executor.post([&] { order.push_back("posted while nested"); });
    GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
    // The quit is itself posted, so it waits behind "queued behind" and "posted while nested", and
    // both have run when g_main_loop_run returns. An executor that did not drain here would leave
    // the nested loop running.
    executor.post([nested] { g_main_loop_quit(nested); });
    g_main_loop_run(nested);
    g_main_loop_unref(nested);
    order.push_back("outer ends");
  });
  executor.post([&] { order.push_back("queued behind"); });
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(spin_until([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "queued behind", "posted while nested",
                                             "outer ends"}));
}

TEST(GlibMainExecutor, DropsWhatIsStillQueuedWhenDestroyed) {
  auto counter = std::make_shared<int>(0);
  {
    GlibMainExecutor executor;
    executor.post([counter] { ++*counter; });
  }
  for (int i = 0; i < 1000; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(*counter, 0);
  // The closure held a second reference, so a count of 1 shows that it was destroyed and not
  // merely left unrun.
  EXPECT_EQ(counter.use_count(), 1);
}

std::string read_all(GInputStream* stream, GError** error) {
  std::string out;
  char buf[7];  // small, so chunks straddle the reads
  for (;;) {
    // Zero is the end of the stream and a negative count a failure, after which the bytes gathered
    // so far give way to the marker text.
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, error);
    if (n <= 0) return n < 0 ? std::string("<error>") : out;
    out.append(buf, static_cast<size_t>(n));
  }
}

TEST(ChunkStream, GivesTheHeadThenEveryChunk) {
  // The reader hands out its text in pieces of at most 5 bytes, then 0.
  std::string rest = "0123456789abcdef-tail";
  GInputStream* stream =
      new_chunk_stream("HEAD:", [rest](char* buf, size_t cap) mutable -> Result<size_t> {
        // The 21 characters leave in pieces of at most 5; once `rest` is empty n is 0, which ends
        // the stream.
        size_t n = std::min({cap, rest.size(), size_t{5}});
        rest.copy(buf, n);
        rest.erase(0, n);
        return n;
      });
  GError* error = nullptr;
  EXPECT_EQ(read_all(stream, &error), "HEAD:0123456789abcdef-tail");
  EXPECT_EQ(error, nullptr);
  g_object_unref(stream);
}

TEST(ChunkStream, ReaderFailureIsAReadError) {
  int calls = 0;
  // `calls` is copied into the closure and counts there: the first read gives one byte and the
  // second fails, so an error after good data must not pass for the end.
  GInputStream* stream = new_chunk_stream("", [calls](char* buf, size_t) mutable -> Result<size_t> {
    if (calls++ == 0) {
      buf[0] = 'x';
      return size_t{1};
    }
    return Error{"read failed: Input/output error"};
  });
  GError* error = nullptr;
  EXPECT_EQ(read_all(stream, &error), "<error>");
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "read failed: Input/output error");
  g_clear_error(&error);
  g_object_unref(stream);
}

TEST(ChunkStream, AsyncReadsRunTheReaderOffTheCallingThread) {
  std::atomic<bool> elsewhere{false};
  std::thread::id caller = std::this_thread::get_id();
  GInputStream* stream =
      new_chunk_stream("", [&, done = false](char* buf, size_t) mutable -> Result<size_t> {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        if (done) return size_t{0};
        done = true;
        buf[0] = 'z';
        return size_t{1};
      });
  char buf[4];
  struct State {
    // The finish call gives -1, 0 or a byte count, so -2 can stand for "not finished yet".
    gssize got = -2;
  } state;
  g_input_stream_read_async(
      stream, buf, sizeof buf, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        static_cast<State*>(data)->got =
            g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      },
      &state);
  // Turning the context here is what delivers the callback. `buf` and `state` are locals that the
  // pending read writes to, so they must outlive it.
  ASSERT_TRUE(spin_until([&] { return state.got != -2; }));
  EXPECT_EQ(state.got, 1);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_TRUE(elsewhere);
  g_object_unref(stream);
}

}  // namespace
}  // namespace vedided::host::gtk
