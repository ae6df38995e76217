// The reading core shared by every typed JSON reader: a stream of JSON events (from text or from an
// in-memory value) is routed to typed targets through a stack of open containers. Typed readers are
// declared with codec.h and record.h; callers use read_text / read_value from json.h. One reader is
// used by one thread at a time; failures come back as one error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace vedided::json {

// One JSON scalar as it arrives from the text or the value.
struct Scalar {
  enum class Kind : std::uint8_t { kNull, kBool, kUint, kInt, kDouble, kString };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::uint64_t uint = 0;  // kUint: any integer from 0 up
  std::int64_t sint = 0;   // kInt: a negative integer
  double real = 0;         // kDouble: a number with a fraction or exponent, or out of integer range
  std::string_view text;   // kString: decoded text, valid until the event returns
};

class ReadContext;

// How one C++ type takes one JSON value. Each function returns false after recording an error.
struct ValueOps {
  std::string (*expected)();  // what the type expects, e.g. "a string" or "struct Settings"
  bool (*scalar)(ReadContext& ctx, void* obj, const Scalar& value);
  bool (*begin_object)(ReadContext& ctx, void* obj);  // pushes a frame for the object
  bool (*begin_array)(ReadContext& ctx, void* obj);   // pushes a frame for the array
};

// Where the next value goes. A target without ops skips the value, whatever it holds.
struct Target {
  const ValueOps* ops = nullptr;
  void* obj = nullptr;
};

// An open object or array being read.
class Frame {
 public:
  virtual ~Frame() = default;
  // Object frames: the member `key` comes next; chooses where its value goes.
  virtual bool key(ReadContext& ctx, std::string_view key);
  // Where the next value (member value or array element) goes.
  virtual bool next(ReadContext& ctx, Target& out) = 0;
  // The closing bracket of this container.
  virtual bool end(ReadContext& ctx) = 0;
};

struct ReadOptions {
  // Arrays and objects read into typed values may nest this deep (skipped values have no limit).
  int max_depth = 127;
};

// The state of one read: the frame stack, the skip counter, the first error.
class ReadContext {
 public:
  ReadContext(Target root, bool from_text, ReadOptions options);
  ~ReadContext();
  ReadContext(const ReadContext&) = delete;
  ReadContext& operator=(const ReadContext&) = delete;

  // Events, in document order. Each returns false once the read has failed.
  bool on_scalar(const Scalar& value);
  bool on_begin(bool object);
  bool on_key(std::string_view key);
  bool on_end();
  bool skipping() const { return skip_depth_ > 0; }

  // Opens a frame of type F for the container whose begin event is being handled.
  template <class F, class... A>
  bool push(A&&... args) {
    static_assert(sizeof(F) <= kSlotSize, "frame too large for a slot");
    if (!enter()) return false;
    Slot& slot = slot_at(depth_);
    slot.frame = new (slot.storage) F(static_cast<A&&>(args)...);
    ++depth_;
    return true;
  }

  bool from_text() const { return from_text_; }

  // Failures. `fail` places the error where the current event stands; `fail_after` just after the
  // value that the current event closes. Both return false.
  bool fail(std::string message);
  bool fail_after(std::string message);
  bool fail_invalid_type(const Scalar& found, std::string_view expected);
  bool fail_invalid_container(bool object, std::string_view expected);
  bool fail_invalid_integer(std::uint64_t value, std::string_view expected);
  bool fail_invalid_integer(std::int64_t value, std::string_view expected);
  // An array record holding more elements than it has fields (text form only).
  bool fail_extra_element();

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  std::size_t error_pos() const { return error_pos_; }

  // Where an event stands in the text, recorded cheaply and resolved only when an error needs it.
  enum class At : std::uint8_t {
    kEnd,      // the offset is just after the scalar or key
    kString,   // the offset is the string's opening quote
    kBracket,  // the offset is the bracket itself
  };
  // Set by the text driver before each event.
  void set_event(std::size_t offset, At at) {
    prev_ = cur_;
    cur_ = Event{offset, at};
  }
  void set_text(std::string_view text) { text_ = text; }

 private:
  static constexpr std::size_t kSlotSize = 112;
  struct Slot {
    alignas(std::max_align_t) unsigned char storage[kSlotSize];
    Frame* frame = nullptr;
  };
  bool enter();
  Slot& slot_at(std::size_t i);
  bool next_target(Target& out);
  void pop();

  Target root_;
  bool root_taken_ = false;
  bool from_text_;
  ReadOptions options_;
  std::deque<Slot> slots_;
  std::size_t depth_ = 0;
  std::size_t skip_depth_ = 0;
  bool failed_ = false;
  std::string error_;
  std::size_t error_pos_ = 0;
  struct Event {
    std::size_t offset = 0;
    At at = At::kEnd;
  };
  // The offset just after the value or key that `e` starts (or the bracket's own offset).
  std::size_t resolve(const Event& e) const;
  bool record_error(std::string message, std::size_t pos);

  Event cur_;
  Event prev_;
  std::string_view text_;
};

// Puts the root target's object back in its initial state (a rare second pass over the text needs
// it).
using ResetFn = void (*)(void* obj);

// Reads one whole JSON document from `text` into the root target. Only JSON white space may follow
// the value; a byte-order mark is not skipped. Errors end with " at line L column C".
// `nul_terminated`: text.data()[text.size()] may be read and is '\0' (a std::string's text).
bool read_text_into(std::string_view text, bool nul_terminated, Target root,
                    const ReadOptions& options, std::string& error, ResetFn reset);

}  // namespace vedided::json
