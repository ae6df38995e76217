// libFuzzer target over the JSON reader. Every input is read through both text entry points (they
// must agree exactly), into a typed record that skips unknown members (it must decide as the value
// reader does), and by the strict in-memory parse; whatever is accepted is written back and must
// read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json.h"

namespace {

using namespace vedided::json;

struct Probe {
  std::string name;
  std::optional<double> size;
  std::vector<std::int64_t> list;
  bool on = false;
  static const Record& json_record() {
    static const Record r(
        "Probe", {field<&Probe::name>("name", kDefaulted), field<&Probe::size>("size", kOptional),
                  field<&Probe::list>("list", kDefaulted), field<&Probe::on>("on", kDefaulted)});
    return r;
  }
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

template <class T>
void same(const vedided::Result<T>& a, const vedided::Result<T>& b, const char* what) {
  if (a.ok() != b.ok()) fail(what, a.ok() ? b.error() : a.error());
  if (!a.ok() && a.error() != b.error()) fail(what, a.error() + " | " + b.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The bounded entry point reads the fuzzer's own buffer, which ends exactly with the input, so
  // that a read past its end is caught.
  const std::string_view view(reinterpret_cast<const char*>(data), size);

  const auto nul = read_text<nlohmann::json>(text);
  const auto bounded = read_text<nlohmann::json>(view);
  same(nul, bounded, "entry points differ (any value)");
  if (nul.ok() && *nul != *bounded) fail("entry points read different values", text);

  const auto typed = read_text<Probe>(text);
  same(typed, read_text<Probe>(view), "entry points differ (record)");
  // Wrapped as an unknown member's value, a well-formed document is skipped.
  const std::string wrapped = "{\"skip\":" + text + "}";
  const auto skipped = read_text<Probe>(wrapped);
  if (nul.ok() && !skipped.ok()) fail("a well-formed value was not skipped", skipped.error());

  RepeatedKey repeated;
  const auto parsed = parse_value(text, &repeated);
  same(nul, parsed, "parse_value differs from read_text");
  if (!nul.ok()) return 0;
  if (*parsed != *nul) fail("parse_value read a different value", text);
  // A value holds one member per key, so only texts without a repeated key can be compared.
  if (!repeated.found && typed.ok() != read_value<Probe>(*nul).ok()) {
    fail("record from text and value differ", text);
  }

  // Written back, the value reads back unchanged, in both layouts.
  for (Layout layout : {Layout::kCompact, Layout::kPretty}) {
    const std::string written = write_text(*nul, layout);
    const auto again = read_text<nlohmann::json>(written);
    if (!again.ok()) fail("written text does not read back", again.error() + " | " + written);
    if (write_text(*again, layout) != written) fail("write-back is not stable", written);
  }
  return 0;
}
