// The one sink of diagnostic lines. Each line is written whole, in one piece, with its control
// characters escaped (text::escape_controls), so a value inside it (a request path, a tag, a file
// name) can never split it or forge another line. Lines go to the standard error or output
// stream, or to a destination that replaces both (tests capture lines there). Any thread.
#pragma once

#include <functional>
#include <string_view>

namespace vedided::log {

enum class Stream { kError, kOutput };

// Receives each escaped line, without its line end. Called under the sink's lock, one line at a
// time; must not write lines itself.
using Destination = std::function<void(Stream stream, std::string_view line)>;

// Writes `line` and a line feed to `stream`, or hands it to the destination.
void write_line(Stream stream, std::string_view line);

inline void error_line(std::string_view line) { write_line(Stream::kError, line); }
inline void output_line(std::string_view line) { write_line(Stream::kOutput, line); }

// Sends every line to `destination` from now on (an empty one restores the standard streams);
// returns the one it replaces.
Destination set_destination(Destination destination);

}  // namespace vedided::log
