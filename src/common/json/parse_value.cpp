// Text to an in-memory value through the typed reader's text driver, with frames that notice a key
// given twice in one object.
#include <string>
#include <utility>

#include "common/json/json.h"

namespace vedided::json {

namespace {

class ObjectFrame;

struct ParseState {
  RepeatedKey* repeated = nullptr;  // null: a repeated key fails the read
};

// Where the next value goes: its node and the object frame that encloses it (none at the root).
struct Place {
  nlohmann::json* node = nullptr;
  const ObjectFrame* parent = nullptr;
  ParseState* state = nullptr;
};

extern const ValueOps kOps;

class ObjectFrame final : public Frame {
 public:
  ObjectFrame(const Place& at, bool object) : node_(at.node), parent_(at.parent), state_(at.state) {
    *node_ = object ? nlohmann::json::object() : nlohmann::json::array();
  }

  bool key(ReadContext& ctx, std::string_view key) override {
    auto [it, inserted] = node_->emplace(std::string(key), nullptr);
    if (!inserted) {
      std::string message = "duplicate field `" + std::string(key) + "`";
      if (state_->repeated == nullptr) return ctx.fail(std::move(message));
      if (!state_->repeated->found) {
        state_->repeated->found = true;
        state_->repeated->key = std::string(key);
        state_->repeated->path.clear();
        for (const ObjectFrame* f = this; f != nullptr; f = f->parent_) {
          if (f->parent_ != nullptr && f->parent_->node_->is_object()) {
            state_->repeated->path.insert(state_->repeated->path.begin(), f->parent_->key_);
          }
        }
      }
      *it = nullptr;  // the later value is kept
    }
    key_.assign(key);
    pending_ = &*it;
    return true;
  }
  bool next(ReadContext&, Target& out) override {
    if (node_->is_array()) {
      node_->push_back(nullptr);
      pending_ = &node_->back();
    }
    child_ = Place{pending_, this, state_};
    out = Target{&kOps, &child_};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  nlohmann::json* node_;
  const ObjectFrame* parent_;
  ParseState* state_;
  nlohmann::json* pending_ = nullptr;
  Place child_;
  std::string key_;  // the member being read, for the path of a repeated key below it
};

std::string expected() { return Codec<nlohmann::json>::expected(); }
bool scalar(ReadContext&, void* obj, const Scalar& v) {
  *static_cast<Place*>(obj)->node = detail::scalar_to_value(v);
  return true;
}
bool begin_object(ReadContext& ctx, void* obj) {
  return ctx.push<ObjectFrame>(*static_cast<Place*>(obj), true);
}
bool begin_array(ReadContext& ctx, void* obj) {
  return ctx.push<ObjectFrame>(*static_cast<Place*>(obj), false);
}

const ValueOps kOps{&expected, &scalar, &begin_object, &begin_array};

void reset(void* obj) { *static_cast<Place*>(obj)->node = nullptr; }

}  // namespace

Result<nlohmann::json> parse_value(std::string_view text, RepeatedKey* repeated) {
  nlohmann::json out;
  if (repeated != nullptr) *repeated = RepeatedKey{};
  ParseState state{repeated};
  Place root{&out, nullptr, &state};
  std::string error;
  if (!read_text_into(text, /*nul_terminated=*/false, Target{&kOps, &root}, ReadOptions{}, error,
                      &reset)) {
    return make_error(std::move(error));
  }
  return out;
}

}  // namespace vedided::json
