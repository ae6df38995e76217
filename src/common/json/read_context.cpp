/*
 * Routes a stream of JSON events to typed targets. on_scalar() and on_begin() get a Target from
 * the innermost open frame, or the root target at depth 0, and call its ops; the begin functions
 * push a frame, and on_end() ends and pops it. A target without ops starts a skip, during which
 * events only move skip_depth_. on_key() must come before its member's value, since object frames
 * choose the target there. Failures meet in record_error().
 */
#include "common/json/read.h"

#include <string>

#include "common/json/codec.h"

namespace vedided::json {

bool Frame::key(ReadContext& ctx, std::string_view) { return ctx.fail("unexpected key"); }

ReadContext::ReadContext(Target root, bool from_text, ReadOptions options)
    : root_(root), from_text_(from_text), options_(options) {}

// A failed read can leave frames open; they were built by placement new, so only pop() runs their
// destructors.
ReadContext::~ReadContext() {
  while (depth_ > 0) pop();
}

// Growing a std::deque at its end moves no element, so open frames and pointers to them stay
// valid; popped slots are used again.
ReadContext::Slot& ReadContext::slot_at(std::size_t i) {
  while (slots_.size() <= i) slots_.emplace_back();
  return slots_[i];
}

std::size_t ReadContext::resolve(const Event& e) const {
  std::size_t i = e.offset;
  switch (e.at) {
    case At::kEnd:
    case At::kBracket:
      return i;
    case At::kString:
      for (++i; i < text_.size() && text_[i] != '"'; ++i) {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        if (text_[i] == '\\') ++i;
      }
      return i + 1;
  }
  return i;
}

bool ReadContext::record_error(std::string message, std::size_t pos) {
  // Later failures leave the first message and position in place.
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
    error_pos_ = pos;
  }
  return false;
}

bool ReadContext::enter() {
  // With max_depth 127 the 128th nested container fails; in-memory values are not limited here.
  if (from_text_ && depth_ + 1 > static_cast<std::size_t>(options_.max_depth)) {
    // The position is that of the opening bracket itself.
    return record_error("recursion limit exceeded", cur_.offset + 1);
  }
  return true;
}

void ReadContext::pop() {
  Slot& slot = slots_[--depth_];
  slot.frame->~Frame();
  slot.frame = nullptr;
}

bool ReadContext::next_target(Target& out) {
  if (depth_ == 0) {
    if (root_taken_) return fail("trailing characters");
    root_taken_ = true;
    out = root_;
    return true;
  }
  return slots_[depth_ - 1].frame->next(*this, out);
}

bool ReadContext::on_scalar(const Scalar& value) {
  if (skip_depth_ > 0) return true;
  Target t;
  if (!next_target(t)) return false;
  if (t.ops == nullptr) return true;
  return t.ops->scalar(*this, t.obj, value);
}

bool ReadContext::on_begin(bool object) {
  if (skip_depth_ > 0) {
    ++skip_depth_;
    return true;
  }
  Target t;
  if (!next_target(t)) return false;
  if (t.ops == nullptr) {
    // An unwanted container is counted, not pushed: for [[1]] the counter goes 1, 2, 1, 0, and at
    // 0 routing resumes.
    skip_depth_ = 1;
    return true;
  }
  return object ? t.ops->begin_object(*this, t.obj) : t.ops->begin_array(*this, t.obj);
}

bool ReadContext::on_key(std::string_view key) {
  if (skip_depth_ > 0) return true;
  return slots_[depth_ - 1].frame->key(*this, key);
}

bool ReadContext::on_end() {
  if (skip_depth_ > 0) {
    --skip_depth_;
    return true;
  }
  const bool ok = slots_[depth_ - 1].frame->end(*this);
  pop();
  return ok;
}

bool ReadContext::fail(std::string message) {
  return record_error(std::move(message), from_text_ ? resolve(cur_) : 0);
}

bool ReadContext::fail_after(std::string message) {
  return record_error(std::move(message), from_text_ ? cur_.offset + 1 : 0);
}

bool ReadContext::fail_invalid_type(const Scalar& found, std::string_view expected) {
  std::string m = "invalid type: ";
  m += describe(found);
  m += ", expected ";
  m += expected;
  return fail(std::move(m));
}

bool ReadContext::fail_invalid_container(bool object, std::string_view expected) {
  std::string m = object ? "invalid type: map, expected " : "invalid type: sequence, expected ";
  m += expected;
  return fail(std::move(m));
}

bool ReadContext::fail_invalid_integer(std::uint64_t value, std::string_view expected) {
  return fail("invalid value: integer `" + std::to_string(value) + "`, expected " +
              std::string(expected));
}

bool ReadContext::fail_invalid_integer(std::int64_t value, std::string_view expected) {
  return fail("invalid value: integer `" + std::to_string(value) + "`, expected " +
              std::string(expected));
}

// Starts from the previous event because the current one may stand at the extra element's end. In
// "[1, 2]" with one field, prev_ ends at offset 2, the scan stops at 4 and 5 is recorded.
bool ReadContext::fail_extra_element() {
  // The error stands at the first byte of the extra element.
  std::size_t start = prev_.at == At::kBracket ? prev_.offset + 1 : resolve(prev_);
  while (start < text_.size()) {
    const char c = text_[start];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',') break;
    ++start;
  }
  return record_error("trailing characters", start + 1);
}

}  // namespace vedided::json
