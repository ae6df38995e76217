// FFmpeg's output written into memory, for tests and benchmarks that mux audio of their own: a
// string the muxer writes into and seeks in, and the I/O context over it. Header only; one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace vedided::test_support {

// The muxer's output, written into a string it may seek in.
struct MuxerSink {
  std::string bytes;
  size_t at = 0;
};

namespace muxer_sink_detail {

inline int write(void* opaque, uint8_t* data, int size) {
  auto* sink = static_cast<MuxerSink*>(opaque);
  if (sink->bytes.size() < sink->at + size) sink->bytes.resize(sink->at + size);
  std::memcpy(sink->bytes.data() + sink->at, data, size);
  sink->at += size;
  return size;
}

inline int64_t seek(void* opaque, int64_t offset, int whence) {
  auto* sink = static_cast<MuxerSink*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<int64_t>(sink->bytes.size());
  const int w = whence & ~AVSEEK_FORCE;
  const int64_t base = w == SEEK_CUR   ? static_cast<int64_t>(sink->at)
                       : w == SEEK_END ? static_cast<int64_t>(sink->bytes.size())
                                       : 0;
  sink->at = static_cast<size_t>(base + offset);
  return base + offset;
}

}  // namespace muxer_sink_detail

// A writable, seekable I/O context over `sink` (which must outlive it); null when out of memory.
// The caller frees it with av_freep(&io->buffer) and then avio_context_free(&io).
inline AVIOContext* muxer_sink_io(MuxerSink& sink) {
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBuffer, 1, &sink, nullptr, muxer_sink_detail::write,
                                       muxer_sink_detail::seek);
  if (io == nullptr) av_free(buffer);
  return io;
}

}  // namespace vedided::test_support
