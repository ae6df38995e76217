/*
 * Reads and writes structs through a Record's field table. Record::begin_object() and
 * begin_array() push a frame that borrows the Record and the struct; the frame hands the
 * ReadContext each field's ops and member address, and checks for missing fields in end(). Object
 * frames match by key, array frames by position. Writing walks the same table, either in
 * declaration order or through the by_key_ permutation built once in the constructor. The Record
 * and the struct must outlive the frames that point at them.
 */
#include "common/json/record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"

namespace vedided::json {

namespace {

class RecordObjectFrame final : public Frame {
 public:
  RecordObjectFrame(const Record* record, void* target) : record_(record), target_(target) {}

  bool key(ReadContext& ctx, std::string_view key) override {
    // The field after the last match is the hint; with last_ at -1 the first lookup tries field 0.
    const int i = record_->find(key, static_cast<std::size_t>(last_ + 1));
    if (i < 0) {
      pending_ = Target{};  // unknown: skipped with its value
      return true;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    // Only known keys have a bit, so an unknown key may repeat.
    if (seen_ & bit) return ctx.fail("duplicate field `" + std::string(key) + "`");
    seen_ |= bit;
    last_ = i;
    const FieldDef& f = record_->fields()[static_cast<std::size_t>(i)];
    pending_ = Target{f.ops, f.member(target_)};
    return true;
  }

  bool next(ReadContext&, Target& out) override {
    out = pending_;
    return true;
  }

  bool end(ReadContext& ctx) override {
    const auto& fields = record_->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Optional and defaulted fields left out are not touched, so the struct keeps what it held
      // before the read.
      if (fields[i].presence == Presence::kRequired && !(seen_ & (std::uint64_t{1} << i))) {
        return ctx.fail("missing field `" + std::string(fields[i].key) + "`");
      }
    }
    return true;
  }

 private:
  const Record* record_;
  void* target_;
  std::uint64_t seen_ = 0;
  int last_ = -1;
  Target pending_;
};

class RecordArrayFrame final : public Frame {
 public:
  RecordArrayFrame(const Record* record, void* target) : record_(record), target_(target) {}

  bool next(ReadContext& ctx, Target& out) override {
    const auto& fields = record_->fields();
    if (index_ < fields.size()) {
      const FieldDef& f = fields[index_++];
      out = Target{f.ops, f.member(target_)};
      return true;
    }
    if (ctx.from_text()) return ctx.fail_extra_element();
    ++extra_;  // an in-memory array reports its whole length at the end
    out = Target{};
    return true;
  }

  bool end(ReadContext& ctx) override {
    const auto& fields = record_->fields();
    // Two fields and five in-memory elements give extra_ 3, reported as length 5.
    if (extra_ > 0) {
      return ctx.fail("invalid length " + std::to_string(fields.size() + extra_) +
                      ", expected fewer elements in array");
    }
    for (std::size_t i = index_; i < fields.size(); ++i) {
      // Even an optional field needs its position: with 4 fields of which only the last is
      // defaulted, 3 elements pass and 2 give "invalid length 2".
      if (fields[i].presence != Presence::kDefaulted) {
        return ctx.fail("invalid length " + std::to_string(index_) + ", expected " +
                        record_->expected_array());
      }
    }
    return true;
  }

 private:
  const Record* record_;
  void* target_;
  std::size_t index_ = 0;
  std::size_t extra_ = 0;
};

}  // namespace

Record::Record(std::string_view name, std::initializer_list<FieldDef> fields)
    : name_(name), fields_(fields) {
  // Object frames track fields in a 64-bit mask, and a shift by 64 or more is undefined.
  if (fields_.size() > 64) {
    log::error_line("json record " + name_ + " has more than 64 fields");
    std::abort();
  }
  quoted_keys_.reserve(fields_.size());
  // Stays index for index with fields_, as write_member() uses one i for both.
  for (const FieldDef& f : fields_) quoted_keys_.push_back(quote(f.key));
  by_key_.resize(fields_.size());
  for (std::size_t i = 0; i < by_key_.size(); ++i) by_key_[i] = i;
  // Sorts indices, not fields: keys b, a, c give by_key_ 1, 0, 2, and fields_ keeps the
  // declaration order that array reads and write() need.
  std::sort(by_key_.begin(), by_key_.end(),
            [this](std::size_t a, std::size_t b) { return fields_[a].key < fields_[b].key; });
  expected_ = "struct " + name_;
  expected_array_ = expected_ + " with " + std::to_string(fields_.size()) +
                    (fields_.size() == 1 ? " element" : " elements");
}

int Record::find(std::string_view key, std::size_t hint) const {
  // Documents written by our own writer list the keys in declaration order: try the next one first.
  if (hint < fields_.size() && fields_[hint].key == key) return static_cast<int>(hint);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

bool Record::begin_object(ReadContext& ctx, void* record) const {
  return ctx.push<RecordObjectFrame>(this, record);
}

bool Record::begin_array(ReadContext& ctx, void* record) const {
  return ctx.push<RecordArrayFrame>(this, record);
}

void Record::write(TextWriter& w, const void* record) const {
  w.begin_object();
  void* rec = const_cast<void*>(record);  // member() only computes an address
  for (std::size_t i = 0; i < fields_.size(); ++i) write_member(w, rec, i);
  w.end_object();
}

void Record::write_by_key(TextWriter& w, const void* record) const {
  w.begin_object();
  void* rec = const_cast<void*>(record);
  for (std::size_t i : by_key_) write_member(w, rec, i);
  w.end_object();
}

void Record::write_member(TextWriter& w, void* record, std::size_t i) const {
  const FieldDef& f = fields_[i];
  const void* m = f.member(record);
  // is_absent is null for members that are not std::optional, so kOmit has no effect on them.
  if (f.absent == Absent::kOmit && f.is_absent != nullptr && f.is_absent(m)) return;
  w.quoted_key(quoted_keys_[i]);
  f.write(w, m);
}

nlohmann::json Record::to_value(const void* record) const {
  nlohmann::json out = nlohmann::json::object();
  void* rec = const_cast<void*>(record);
  for (const FieldDef& f : fields_) {
    const void* m = f.member(rec);
    // Tested before out is indexed, because indexing creates the member and would leave a null
    // behind.
    if (f.absent == Absent::kOmit && f.is_absent != nullptr && f.is_absent(m)) continue;
    f.to_value(out[std::string(f.key)], m);
  }
  return out;
}

}  // namespace vedided::json
