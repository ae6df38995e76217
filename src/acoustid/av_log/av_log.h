// The decoder library's (FFmpeg's) own diagnostics, routed once per process for every part of the
// core that opens a demuxer or a decoder (the acoustic fingerprint, the tag writer's audio check):
// errors and worse go to the log sink as whole lines after "[ERROR] ", with the library's
// "[name @ 0x…]" context; its warnings and chatter are dropped. Nothing of it reaches the standard
// error stream directly. Any thread.
#pragma once

#include <string>

namespace vedided::av {

// Installs the routing the first time it is called; later calls do nothing.
void route_av_log_once();

// The decoder library's text for one of its error codes (AVERROR values).
std::string av_error_text(int code);

}  // namespace vedided::av
