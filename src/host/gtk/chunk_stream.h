// A GInputStream over a response body: first the bytes held in memory, then whatever a reader
// function gives, chunk by chunk, until it gives 0. Reads happen on the stream's reading thread
// (a GIO worker for asynchronous reads); a reader failure becomes a read error.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

#include "common/result.h"

namespace vedided::host::gtk {

using ChunkReader = std::function<Result<size_t>(char* buffer, size_t capacity)>;

// A new stream (transfer full) that owns `head` and `more`.
GInputStream* new_chunk_stream(std::string head, ChunkReader more);

}  // namespace vedided::host::gtk
