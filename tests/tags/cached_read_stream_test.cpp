/*
 * Holds a read-only file stream to the bytes on disk: a file of known content is written, then
 * read back through one stream by seeks and block reads, and each result is compared with the same
 * span of the in-memory copy. The stream's position carries over from one read to the next, so the
 * order of the reads matters. Paths that cannot be read as a file must leave the stream closed,
 * with the reason as text.
 */
#include "tags/internal/taglib/cached_read_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "tag_fixture.h"

namespace vedided::tags::internal {
namespace {

using testing::TempDir;

TEST(CachedReadStream, ReadsMatchTheFileAcrossBlocksAndLargeSpans) {
  TempDir dir;
  std::string bytes(300000, '\0');
  // The fixed seed gives the same bytes on every run, and their irregularity makes data from a
  // wrong offset show up as a mismatch.
  std::mt19937 rng(7);
  for (char& c : bytes) c = static_cast<char>(rng());
  auto path = dir.path() / "data.bin";
  // The temporary closes at the end of this statement, so the bytes are flushed before the stream
  // opens the file.
  std::ofstream(path, std::ios::binary) << bytes;

  CachedReadStream stream(path.string());
  ASSERT_TRUE(stream.isOpen());
  EXPECT_TRUE(stream.readOnly());
  EXPECT_EQ(stream.length(), 300000);

  struct Read {
    long offset;
    TagLib::IOStream::Position from;
    unsigned long length;
    long expected_start;  // into `bytes`
  };
  // Keep the first two rows together: the second seeks by 0 from the current position, which is 10
  // only after the first read.
  const Read reads[] = {
      {0, TagLib::IOStream::Beginning, 10, 0},
      {0, TagLib::IOStream::Current, 4096, 10},          // continues where the last ended
      {65530, TagLib::IOStream::Beginning, 20, 65530},   // straddles two blocks
      {-128, TagLib::IOStream::End, 128, 300000 - 128},  // the tail
      {-200000, TagLib::IOStream::End, 200000, 100000},  // longer than the cache serves
      {131000, TagLib::IOStream::Beginning, 131072, 131000},
      {299990, TagLib::IOStream::Beginning, 100, 299990},  // cut at the end of the file
  };
  for (const auto& r : reads) {
    stream.seek(r.offset, r.from);
    EXPECT_EQ(stream.tell(), r.expected_start);
    TagLib::ByteVector got = stream.readBlock(r.length);
    // For the last row this is min(100, 300000 - 299990) = 10.
    const size_t want = std::min<size_t>(r.length, bytes.size() - r.expected_start);
    ASSERT_EQ(got.size(), want) << r.expected_start;
    EXPECT_EQ(std::string(got.data(), got.size()), bytes.substr(r.expected_start, want))
        << r.expected_start;
    EXPECT_EQ(stream.tell(), static_cast<long>(r.expected_start + want));
  }
  // Seeking past the end is accepted and gives 300000 + 10 = 300010; the empty read and the
  // refused seek must both leave that position.
  stream.seek(10, TagLib::IOStream::End);
  EXPECT_TRUE(stream.readBlock(10).isEmpty());   // past the end
  stream.seek(-1, TagLib::IOStream::Beginning);  // refused: the position stays
  EXPECT_EQ(stream.tell(), 300010);
}

TEST(CachedReadStream, OpenFailures) {
  TempDir dir;
  CachedReadStream missing((dir.path() / "none").string());
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.open_error(), "No such file or directory");
  CachedReadStream folder(dir.path().string());
  EXPECT_FALSE(folder.isOpen());
  EXPECT_EQ(folder.open_error(), "Is a directory");
  // A FIFO without a writer is refused at once instead of holding the reader.
  const auto fifo = dir.path() / "pipe.flac";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  CachedReadStream pipe(fifo.string());
  EXPECT_FALSE(pipe.isOpen());
  EXPECT_EQ(pipe.open_error(), "Not a regular file (FIFO)");
}

}  // namespace
}  // namespace vedided::tags::internal
