/*
 * Checks the writers: write_text for records and scalars, write_value for in-memory json, write_to
 * for output in pieces, and the number and string formatting beneath them. full_sample supplies a
 * record with extreme and awkward values, which is compared with exact text and read back through
 * both readers. Records written as text keep declaration order while maps and json objects come
 * out sorted, so the expected strings follow both rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "json/sample_record.h"

namespace vedided::json {
namespace {

using testing::Inner;
using testing::Sample;

Sample full_sample() {
  Sample s;
  s.id = "id\"1\\";
  s.title = "\xE4\xBD\xA0\xE5\xA5\xBD \tnew\nline";
  s.count = 4294967295u;
  s.size = 18446744073709551615u;
  // Written as a subtraction because 9223372036854775808 doesn't fit a signed 64-bit literal that
  // could then be negated.
  s.order = -9223372036854775807 - 1;
  s.version = 2;
  s.port = 7879;
  s.duration = 180.0;
  s.enabled = true;
  s.inner = Inner{"n", "red", true};
  s.items = {Inner{"a", std::nullopt, false}};
  s.labels = {"x", "y"};
  // Given out of order: the map sorts "empty" before "mood", and the empty list must still be
  // written.
  s.groups = {{"mood", {"calm"}}, {"empty", {}}};
  s.stories = {};
  s.extra = nlohmann::json::parse(R"({"b":[1,2.5,"s"],"a":{},"B":null})");
  return s;
}

TEST(JsonWrite, CompactRecordInDeclarationOrder) {
  EXPECT_EQ(write_text(full_sample()),
            R"({"id":"id\"1\\","title":"你好 \tnew\nline","count":4294967295,)"
            R"("size":18446744073709551615,"order":-9223372036854775808,"version":2,"port":7879,)"
            R"("duration":180.0,"enabled":true,"inner":{"name":"n","color":"red","on":true},)"
            R"("items":[{"name":"a","color":null,"on":false}],"labels":["x","y"],)"
            R"("groups":{"empty":[],"mood":["calm"]},"stories":{},)"
            R"("extra":{"B":null,"a":{},"b":[1,2.5,"s"]}})");
}

TEST(JsonWrite, AbsentOptionalsAreNullOrLeftOut) {
  Sample s;
  s.duration = std::numeric_limits<double>::quiet_NaN();  // not finite: written as null
  const std::string text = write_text(s);
  EXPECT_EQ(text, R"({"id":"","count":0,"size":0,"order":0,"version":0,"port":0,"duration":null,)"
                  R"("enabled":false,"inner":{"name":"","color":null,"on":false},"items":[],)"
                  R"("labels":[],"groups":{},"stories":{}})");
  auto back = read_text<Sample>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  // A NaN and an empty duration both give null, so reading back yields nullopt and the record
  // can't be compared as a whole.
  EXPECT_EQ(back->duration, std::nullopt);
}

TEST(JsonWrite, PrettyLayout) {
  Sample s = full_sample();
  s.title.reset();
  s.extra.reset();
  s.groups = {{"mood", {"calm", "warm"}}, {"empty", {}}};
  EXPECT_EQ(write_text(s, Layout::kPretty),
            "{\n"
            "  \"id\": \"id\\\"1\\\\\",\n"
            "  \"count\": 4294967295,\n"
            "  \"size\": 18446744073709551615,\n"
            "  \"order\": -9223372036854775808,\n"
            "  \"version\": 2,\n"
            "  \"port\": 7879,\n"
            "  \"duration\": 180.0,\n"
            "  \"enabled\": true,\n"
            "  \"inner\": {\n"
            "    \"name\": \"n\",\n"
            "    \"color\": \"red\",\n"
            "    \"on\": true\n"
            "  },\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"name\": \"a\",\n"
            "      \"color\": null,\n"
            "      \"on\": false\n"
            "    }\n"
            "  ],\n"
            "  \"labels\": [\n"
            "    \"x\",\n"
            "    \"y\"\n"
            "  ],\n"
            "  \"groups\": {\n"
            "    \"empty\": [],\n"
            "    \"mood\": [\n"
            "      \"calm\",\n"
            "      \"warm\"\n"
            "    ]\n"
            "  },\n"
            "  \"stories\": {}\n"
            "}");
  // Empty containers stay on one line, at the top level as well as inside a record.
  EXPECT_EQ(write_value(nlohmann::json::array(), Layout::kPretty), "[]");
  EXPECT_EQ(write_value(nlohmann::json(5), Layout::kPretty), "5");
}

TEST(JsonWrite, RoundTripsBothLayouts) {
  // Depends on full_sample having a finite duration, since NaN would turn into null.
  const Sample s = full_sample();
  for (Layout layout : {Layout::kCompact, Layout::kPretty}) {
    auto back = read_text<Sample>(write_text(s, layout));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
  }
  auto from_value = read_value<Sample>(to_value(s));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

// Collects what a streaming writer hands on, piece by piece.
class PieceSink final : public TextSink {
 public:
  // Copies the bytes, so the writer may reuse its buffer after the call.
  void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
  std::string joined() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
  std::vector<std::string> pieces;
};

TEST(JsonWrite, StreamingGivesTheSameTextInPieces) {
  Sample s = full_sample();
  // Brings the list to 41 records, well past 64 bytes of text and far below 1 << 20, so the three
  // piece sizes give different splits.
  for (int i = 0; i < 40; ++i)
    s.items.push_back(Inner{"item " + std::to_string(i), "c", i % 2 == 1});
  for (Layout layout : {Layout::kCompact, Layout::kPretty}) {
    const std::string whole = write_text(s, layout);
    // A piece of one byte hands on every closed container; a large piece only the end.
    for (std::size_t piece : {std::size_t{1}, std::size_t{64}, std::size_t{1} << 20}) {
      PieceSink sink;
      write_to(sink, s, layout, piece);
      EXPECT_EQ(sink.joined(), whole) << "piece " << piece;
      if (piece == 1) {
        // Each of the 41 items closes a container, so there must be more than 41 pieces.
        EXPECT_GT(sink.pieces.size(), s.items.size());
      } else if (piece > whole.size()) {
        EXPECT_EQ(sink.pieces.size(), 1u);
      }
      // The last piece may be short and is left out. Comparing k + 1 with the size, rather than k
      // with size - 1, avoids unsigned wrap-around when there are no pieces.
      for (std::size_t k = 0; k + 1 < sink.pieces.size(); ++k) {
        EXPECT_GE(sink.pieces[k].size(), piece);  // nothing is handed on before a piece is full
      }
    }
  }
}

TEST(JsonWrite, InMemoryValuesSortKeysByBytes) {
  const nlohmann::json v = nlohmann::json::parse(
      R"({"b":1,"a":{"d":[],"c":{}},"B":2,"\u00e9":3,"ab":[true,false,null,-1,0.25]})");
  // "B" is 0x42, "a" is 0x61 and the last key starts with 0xC3, so capitals come first and
  // non-ASCII last; "a" goes before the longer "ab".
  EXPECT_EQ(write_value(v),
            "{\"B\":2,\"a\":{\"c\":{},\"d\":[]},\"ab\":[true,false,null,-1,0.25],"
            "\"b\":1,\"\xC3\xA9\":3}");
  // A record's value form lists its keys alphabetically and leaves out what the writer leaves out.
  Inner in{"n", std::nullopt, true};
  EXPECT_EQ(write_value(to_value(in)), R"({"color":null,"name":"n","on":true})");
  Sample s;
  EXPECT_FALSE(to_value(s).contains("title"));
  EXPECT_TRUE(to_value(s).contains("duration"));
}

TEST(JsonWrite, Numbers) {
  struct N {
    double v;
    const char* text;
  };
  // The nonzero cases use plain digits from 0.00001 up to below 1e16 and an exponent outside that
  // range; plain whole numbers keep ".0". 9007199254740993 is 2^53 + 1, which no double can hold,
  // so the literal itself rounds to the value ending in 992.
  for (const N& n :
       {N{180, "180.0"}, N{0.1, "0.1"}, N{-2.5, "-2.5"}, N{1e15, "1000000000000000.0"},
        N{1e16, "1e16"}, N{1.5e16, "1.5e16"}, N{0.00001, "0.00001"}, N{0.000001, "1e-6"},
        N{1.25e-7, "1.25e-7"}, N{0.0, "0.0"}, N{-0.0, "-0.0"}, N{123456.789, "123456.789"},
        N{5e-324, "5e-324"}, N{1.7976931348623157e308, "1.7976931348623157e308"},
        N{9007199254740993.0, "9007199254740992.0"}}) {
    std::string out;
    append_double(out, n.v);
    EXPECT_EQ(out, n.text);
    // == treats -0.0 and 0.0 as equal, so the sign is covered by the text check alone.
    EXPECT_EQ(*read_text<double>(out), n.v) << out;
  }
  EXPECT_EQ(write_text(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(write_text(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(write_text(std::optional<double>()), "null");
  EXPECT_EQ(write_text(std::int32_t{-7}), "-7");
  EXPECT_EQ(write_value(nlohmann::json(std::nan(""))), "null");
}

TEST(JsonWrite, StringEscapes) {
  // The length 14 leaves out the literal's terminator; the zero byte is added separately as a
  // counted character. The slash and 0x7f must come out unescaped.
  const std::string raw = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14) + std::string(1, '\0') +
                          "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5";
  const std::string quoted = quote(raw);
  EXPECT_EQ(quoted,
            "\"q\\\"b\\\\s/"
            "\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5\"");
  auto back = read_text<std::string>(quoted);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, raw);
}

// Text is scanned several bytes at a time: each escaped byte at every place of a longer text,
// among bytes just beside the escaped ranges (space, '!', '#', '[', ']', 0x7f, 0x80, 0xff).
TEST(JsonWrite, EscapesAnywhereInALongText) {
  const std::string plain = "ab !#[]\x7f\x80\xff xyz0123456789";
  const struct {
    char raw;
    const char* escaped;
  } kCases[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"}};
  for (const auto& c : kCases) {
    // Runs up to and including the end of the 24-byte text, giving 25 places for each escaped
    // byte.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      SCOPED_TRACE(at);
      std::string raw = plain;
      // The count-and-char form is needed for the zero byte, which a C string can't carry.
      raw.insert(at, 1, c.raw);
      std::string expected = plain;
      expected.insert(at, c.escaped);
      EXPECT_EQ(quote(raw), "\"" + expected + "\"");
    }
  }
  // 0x80 and 0xff are not valid UTF-8 here and still pass through unchanged.
  EXPECT_EQ(quote(plain), "\"" + plain + "\"");
}

}  // namespace
}  // namespace vedided::json
