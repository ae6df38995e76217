// LRC text to plain lyric lines: time stamps "[m:s.f]" (digits of any script) removed, lines
// trimmed of Unicode white space, empty lines and unclosed "[..." lines dropped. Pure, any thread.
#pragma once

#include <string>
#include <string_view>

namespace vedided::online_metadata {

// The kept lines joined by one line feed, none after the last; a CR before a LF is part of the
// break. Tag lines ("[ti:x]") and stamps without a fraction ("[01:02]") stay as they are.
std::string lrc_to_plain_text(std::string_view lrc);

}  // namespace vedided::online_metadata
