#include <vector>

#include "common/json/codec.h"

namespace vedided::json {

namespace {

struct Level {
  const nlohmann::json* node;
  nlohmann::json::const_iterator it;
};

// Sends the begin event (or the scalar) of `v`; opens a level for a container that is read.
bool emit(ReadContext& ctx, const nlohmann::json& v, std::vector<Level>& stack) {
  if (v.is_object() || v.is_array()) {
    if (!ctx.on_begin(v.is_object())) return false;
    if (ctx.skipping()) return ctx.on_end();  // a skipped value is not walked
    stack.push_back(Level{&v, v.cbegin()});
    return true;
  }
  return ctx.on_scalar(detail::to_scalar(v));
}

}  // namespace

bool read_value_into(const nlohmann::json& value, Target root, std::string& error) {
  ReadContext ctx(root, /*from_text=*/false, ReadOptions{});
  std::vector<Level> stack;
  bool ok = emit(ctx, value, stack);
  while (ok && !stack.empty()) {
    Level& top = stack.back();
    if (top.it == top.node->cend()) {
      stack.pop_back();
      ok = ctx.on_end();
      continue;
    }
    auto it = top.it++;
    if (top.node->is_object()) {
      ok = ctx.on_key(it.key());
      if (!ok) break;
    }
    ok = emit(ctx, *it, stack);  // may grow the stack: `top` is not used after this
  }
  if (!ok) error = ctx.error();
  return ok;
}

}  // namespace vedided::json
