/*
 * Escapes a line, then hands it to the installed destination or writes it to a standard stream.
 * One mutex covers both the delivery and the swap of destinations, so a swap waits until the
 * current line is out.
 */
#include "common/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "common/text.h"

namespace vedided::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Destination& destination() {
  static Destination d;
  return d;
}

}  // namespace

void write_line(Stream stream, std::string_view line) {
  std::string escaped = text::escape_controls(line);
  std::lock_guard<std::mutex> lock(sink_mutex());
  if (const Destination& d = destination()) {
    d(stream, escaped);
    return;
  }
  // The line feed joins the buffer so that a single fwrite carries the whole line.
  escaped += '\n';
  std::FILE* out = stream == Stream::kError ? stderr : stdout;
  std::fwrite(escaped.data(), 1, escaped.size(), out);
  std::fflush(out);
}

Destination set_destination(Destination next) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  return std::exchange(destination(), std::move(next));
}

}  // namespace vedided::log
