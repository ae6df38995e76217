/*
 * Wraps a string and an optional reader function as a GIO input stream. Reads drain the string
 * first and then pass straight through to the reader. The C++ state hangs off the GObject by
 * pointer and is freed by close or, failing that, by finalize.
 */
#include "host/gtk/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vedided::host::gtk {
namespace {

// Read position and data of one stream; sent never exceeds head.size().
struct ChunkSource {
  std::string head;
  size_t sent = 0;
  ChunkReader more;
};

}  // namespace
}  // namespace vedided::host::gtk

extern "C" {

// GObject allocates this struct without running C++ constructors, so the string and the function
// sit behind a pointer. parent_instance must stay first for the casts to work.
struct VedidedChunkStream {
  GInputStream parent_instance;
  vedided::host::gtk::ChunkSource* source;
};

struct VedidedChunkStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(VedidedChunkStream, vedided_chunk_stream, G_TYPE_INPUT_STREAM)

static gssize vedided_chunk_stream_read(GInputStream* stream, void* buffer, gsize count,
                                        GCancellable*, GError** error) {
  auto* self = reinterpret_cast<VedidedChunkStream*>(stream);
  vedided::host::gtk::ChunkSource* source = self->source;
  // A null source means the stream is closed or not yet filled; 0 reads as end of stream.
  if (source == nullptr || count == 0) return 0;
  // One read never mixes both sources. With a head of 10 bytes and a count of 4, reads give 4, 4
  // and 2 bytes, and the next one asks the reader.
  if (source->sent < source->head.size()) {
    size_t n = std::min(count, source->head.size() - source->sent);
    std::memcpy(buffer, source->head.data() + source->sent, n);
    source->sent += n;
    return static_cast<gssize>(n);
  }
  if (!source->more) return 0;
  vedided::Result<size_t> got = source->more(static_cast<char*>(buffer), count);
  if (!got) {
    // The text goes in as an argument so that percent signs in it are not taken as format codes.
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", got.error().c_str());
    return -1;
  }
  return static_cast<gssize>(*got);
}

static gboolean vedided_chunk_stream_close(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<VedidedChunkStream*>(stream);
  // Releases the reader at close, without waiting for the last reference to go.
  delete self->source;
  self->source = nullptr;
  return TRUE;
}

static void vedided_chunk_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<VedidedChunkStream*>(object);
  // Does nothing after a close, which left the pointer null.
  delete self->source;
  self->source = nullptr;
  G_OBJECT_CLASS(vedided_chunk_stream_parent_class)->finalize(object);
}

static void vedided_chunk_stream_class_init(VedidedChunkStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vedided_chunk_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = vedided_chunk_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = vedided_chunk_stream_close;
}

static void vedided_chunk_stream_init(VedidedChunkStream* self) { self->source = nullptr; }

}  // extern "C"

namespace vedided::host::gtk {

GInputStream* new_chunk_stream(std::string head, ChunkReader more) {
  auto* stream =
      static_cast<VedidedChunkStream*>(g_object_new(vedided_chunk_stream_get_type(), nullptr));
  stream->source = new ChunkSource{std::move(head), 0, std::move(more)};
  return G_INPUT_STREAM(stream);
}

}  // namespace vedided::host::gtk
