#include "acoustid/av_log/av_log.h"

#include <cstdarg>
#include <mutex>

#include "common/log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace vedided::av {
namespace {

// A line the library writes in pieces is put together per thread before it is sent.
void forward_av_log(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  thread_local std::string pending;
  thread_local int print_prefix = 1;
  char piece[1024];
  const int length =
      av_log_format_line2(context, level, format, args, piece, sizeof piece, &print_prefix);
  pending += piece;
  const bool cut = length >= static_cast<int>(sizeof piece);  // sent as it is, cut short
  if (!cut && (pending.empty() || pending.back() != '\n')) return;
  if (!pending.empty() && pending.back() == '\n') pending.pop_back();
  if (!pending.empty()) log::error_line("[ERROR] " + pending);
  pending.clear();
  if (cut) print_prefix = 1;
}

}  // namespace

void route_av_log_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(forward_av_log);
  });
}

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace vedided::av
