// The JSON text writer: compact or two-space pretty layout, appending to one string buffer.
// Numbers: integers in decimal; floats in the shortest form that reads back to the same double, a
// whole number with ".0" (180.0), exponent form from 1e16 up and below 1e-5, non-finite as null.
// Strings: \" \\ \b \f \n \r \t, other control characters as \u00xx, all else as UTF-8 bytes.
// Not thread-safe; never fails. A writer given a TextSink hands its text on in pieces as it goes,
// keeping one buffer of about a piece's size instead of the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vedided::json {

enum class Layout {
  kCompact,  // no white space at all
  kPretty,   // one member or element per line, two spaces per level, "key": value, [] and {}
};

// Where a streaming writer's text goes, one piece at a time, in order.
class TextSink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~TextSink() = default;
};

class TextWriter {
 public:
  TextWriter(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::kPretty) {}
  // Streaming: whenever a container closes with at least `piece` bytes in `out`, they go to `sink`
  // and `out` starts again; finish() sends the rest.
  TextWriter(std::string& out, Layout layout, TextSink& sink, std::size_t piece)
      : out_(out), pretty_(layout == Layout::kPretty), sink_(&sink), piece_(piece) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member key; the next call writes its value.
  void key(std::string_view key);
  // A member key given already quoted and escaped (as made by quote()).
  void quoted_key(std::string_view quoted);
  void string(std::string_view text);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f64(double value);
  void boolean(bool value);
  void null();
  // An in-memory value; object members come in ascending byte order of their keys.
  void value(const nlohmann::json& value);

  std::string& out() { return out_; }
  // True when the text goes to a sink (`out` then holds only the latest piece).
  bool streaming() const { return sink_ != nullptr; }
  // Sends what is left in `out` to the sink (nothing without one).
  void finish();

 private:
  void before_value();
  void newline_indent();
  void after_container() {
    if (sink_ != nullptr && out_.size() >= piece_) finish();
  }

  std::string& out_;
  bool pretty_;
  TextSink* sink_ = nullptr;
  std::size_t piece_ = 0;
  bool first_ = true;
  bool after_key_ = false;
  int depth_ = 0;
};

// `text` as a JSON string literal, quotes included.
std::string quote(std::string_view text);
// Appends `text` as a JSON string literal.
void append_quoted(std::string& out, std::string_view text);
// Appends the JSON number text of `value` (finite only): shortest round trip, "180.0", "1e16".
void append_double(std::string& out, double value);
// The writer's text of an in-memory value.
std::string write_value(const nlohmann::json& value, Layout layout = Layout::kCompact);

}  // namespace vedided::json
