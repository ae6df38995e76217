// The Wi-Fi records' JSON forms: exact key order on writing, and the strict readers' accept and
// refuse rules with the messages the peers and the page see.
#include "wifi_transfer/records.h"

#include <gtest/gtest.h>

#include <string>

namespace vedided::wifi {
namespace {

using namespace std::string_literals;

// Writes the Wi-Fi records to JSON and compares the exact text, then reads good and bad JSON back
// and checks the values or part of the error. The desktop() record is the shared sample, both
// alone and nested as a manifest's device. The readers take a record as an object with named keys
// or as an array in field order, skip unknown keys, and refuse a wrong type, a repeated known key
// or a missing required one. One bad entry fails the whole list or manifest around it.
WifiDeviceInfo desktop() {
  return {"0123456789abcdef0123456789abcdef", "studio", "192.0.2.7", 7879, "windows", 1700000000123,
          {"push", "pull", "state"}};
}

TEST(WifiDeviceInfo, WritesEveryKeyInOrderWithoutWhiteSpace) {
  EXPECT_EQ(desktop().serialize(),
            R"({"id":"0123456789abcdef0123456789abcdef","name":"studio","ip":"192.0.2.7",)"
            R"("port":7879,"deviceType":"windows","lastSeen":1700000000123,)"
            R"("syncCapabilities":["push","pull","state"]})");
  WifiDeviceInfo odd{"", "a\"b\\c\td\x01é/", "", 0, "", 0, {}};
  EXPECT_EQ(odd.serialize(),
            R"({"id":"","name":"a\"b\\c\td\u0001é/","ip":"","port":0,"deviceType":"",)"
            R"("lastSeen":0,"syncCapabilities":[]})");
  // Empty strings, port 0 and an empty list are valid values, so even this record survives the
  // round trip.
  EXPECT_EQ(*WifiDeviceInfo::deserialize(odd.serialize()), odd);
}

struct ReadCase {
  std::string input;
  std::string error;  // empty: reads; else a text the error must contain
};

class DeviceRead : public ::testing::TestWithParam<ReadCase> {};

// Errors are matched by a contained text, so a position the reader adds to its message does not
// matter.
TEST_P(DeviceRead, AcceptsAndRefuses) {
  Result<WifiDeviceInfo> read = WifiDeviceInfo::deserialize(GetParam().input);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find(GetParam().error), std::string::npos) << read.error();
  }
}

// The five required keys without their braces, so a case can append more keys or put bytes around
// the object.
const std::string kFive = R"("id":"x","name":"n","ip":"1.2.3.4","port":7879,"deviceType":"phone")";

// The array form needs at least five elements and takes up to seven: four gives the length error,
// while an eighth counts as trailing characters. For the port, 65535 reads, 65536 and -1 are whole
// numbers out of range ("invalid value"), and 7879.0 and "7879" are of the wrong type. An optional
// key may be left out but not be null. Key case counts, so "ID" is an unknown key and `id` is
// reported missing. The s suffix on "}\0"s keeps the NUL byte; without it the string would end at
// the brace and read well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRead,
    ::testing::Values(
        ReadCase{"{" + kFive + "}", ""}, ReadCase{"{" + kFive + "}\n", ""},
        ReadCase{" \t{" + kFive + R"(,"extra":{"a":[1,{"b":null}]},"extra":2})", ""},
        ReadCase{R"(["x","n","ip",1,"t"])", ""}, ReadCase{R"(["x","n","ip",1,"t",5,["a"]])", ""},
        ReadCase{R"(["x","n","ip",1])",
                 "invalid length 4, expected struct WifiDeviceInfo with 7 elements"},
        ReadCase{R"(["x","n","ip",1,"t",5,[],8])", "trailing characters"},
        ReadCase{R"({"id":"x","name":"n","ip":"i","port":65535,"deviceType":"t"})", ""},
        ReadCase{R"({"id":"x","name":"n","ip":"i","port":65536,"deviceType":"t"})",
                 "invalid value"},
        ReadCase{R"({"id":"x","name":"n","ip":"i","port":-1,"deviceType":"t"})", "invalid value"},
        ReadCase{R"({"id":"x","name":"n","ip":"i","port":7879.0,"deviceType":"t"})",
                 "invalid type"},
        ReadCase{R"({"id":"x","name":"n","ip":"i","port":"7879","deviceType":"t"})",
                 "invalid type"},
        ReadCase{"{" + kFive + R"(,"lastSeen":null})", "invalid type"},
        ReadCase{"{" + kFive + R"(,"syncCapabilities":null})", "invalid type"},
        ReadCase{"{" + kFive + R"(,"syncCapabilities":["a",1]})", "invalid type"},
        ReadCase{"{" + kFive + R"(,"id":"x"})", "duplicate field `id`"},
        ReadCase{R"({"ID":"x","name":"n","ip":"i","port":1,"deviceType":"t"})",
                 "missing field `id`"},
        ReadCase{R"({"name":"n","port":1})", "missing field `id`"},
        ReadCase{"{" + kFive + "}\0"s, "trailing characters"},
        ReadCase{"\xEF\xBB\xBF{" + kFive + "}", "line 1 column 1"}, ReadCase{"", "EOF"},
        ReadCase{"  ", "EOF"}, ReadCase{"\"x\"", "expected struct WifiDeviceInfo"}));

// Only lastSeen and syncCapabilities may be left out; they then read as 0 and an empty list.
TEST(WifiDeviceInfo, DefaultsForLeftOutOptionalKeys) {
  Result<WifiDeviceInfo> read = WifiDeviceInfo::deserialize("{" + kFive + "}");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->last_seen, 0u);
  EXPECT_TRUE(read->sync_capabilities.empty());
}

TEST(BatchHashResult, ReadsAWholeListOrNothing) {
  auto empty = BatchHashResult::deserialize_list(" [] ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // Object and array entries may be mixed in one list, and the unknown "size" key is dropped: it
  // does not come back when the entry is written.
  auto two = BatchHashResult::deserialize_list(
      R"([{"relPath":"a.mp3","hash":"h1","size":3},["b.mp3","h2"]])");
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(*two, (std::vector<BatchHashResult>{{"a.mp3", "h1"}, {"b.mp3", "h2"}}));
  EXPECT_EQ(two->front().serialize(), R"({"relPath":"a.mp3","hash":"h1"})");

  // In turn: an object where the list should be, an entry without its hash, an array one element
  // short, and an array one element too long.
  for (const char* bad : {R"({"relPath":"a","hash":"h"})", R"([{"relPath":"a"}])", R"([["a"]])",
                          R"([["a","h","x"]])"}) {
    EXPECT_FALSE(BatchHashResult::deserialize_list(bad).ok()) << bad;
  }
  EXPECT_NE(BatchHashResult::deserialize_list(R"([{"relPath":"a"}])")
                .error()
                .find("missing field `hash`"),
            std::string::npos);
  EXPECT_NE(BatchHashResult::deserialize_list(R"([["a"]])")
                .error()
                .find("expected struct BatchHashResult with 2 elements"),
            std::string::npos);
}

TEST(WifiLibraryFile, OwnListingWritesTenKeysWithNulls) {
  // The five optional fields are empty here. Each is still written, as null, so the object has ten
  // keys whatever is known about the file.
  WifiLibraryFile file{
      "Artist/歌\t.mp3", "/m/Artist/歌\t.mp3", 12, 34, "audio", {}, {}, {}, {}, {}};
  std::string out;
  file.serialize(out);
  EXPECT_EQ(out, R"({"relPath":"Artist/歌\t.mp3","absPath":"/m/Artist/歌\t.mp3","size":12,)"
                 R"("lastModified":34,"kind":"audio","title":null,"artist":null,"album":null,)"
                 R"("duration":null,"format":null})");
}

TEST(WifiLibraryFile, PhoneEntriesReadAndWriteBack) {
  // The first five elements are enough; the optional ones after them stay empty.
  auto five = WifiLibraryFile::deserialize(R"(["a.mp3","/p/a.mp3",1,2,"audio"])");
  ASSERT_TRUE(five.ok()) << five.error();
  EXPECT_FALSE(five->title.has_value());
  // The duration is given as the integer 180 but written back as 180.0, since it is held as a
  // floating-point number. The unknown "hash" key is lost on the way.
  auto whole = WifiLibraryFile::deserialize(
      R"({"relPath":"a","absPath":"b","size":1,"lastModified":2,"kind":"k","duration":180,"hash":"x"})");
  ASSERT_TRUE(whole.ok()) << whole.error();
  std::string out;
  whole->serialize(out);
  EXPECT_EQ(out,
            R"({"relPath":"a","absPath":"b","size":1,"lastModified":2,"kind":"k","title":null,)"
            R"("artist":null,"album":null,"duration":180.0,"format":null})");

  struct Bad {
    const char* input;
    const char* error;
  };
  // Size follows the port's split: 1.0 and "1" are type errors, -1 a value error. The length
  // message names all 10 elements although five would do. A repeated title is refused even when
  // the first one was null, so a key counts as seen by its presence, not by its value.
  for (
      const Bad& bad : {
          Bad{R"(["a","b",1,2])",
              "invalid length 4, expected struct WifiLibraryFile with 10 elements"},
          Bad{R"(["a","b",1,2,"k",null,null,null,null,null,null])", "trailing characters"},
          Bad{R"({"relPath":"a","absPath":"b","size":1.0,"lastModified":2,"kind":"k"})",
              "invalid type"},
          Bad{R"({"relPath":"a","absPath":"b","size":-1,"lastModified":2,"kind":"k"})",
              "invalid value"},
          Bad{R"({"relPath":"a","absPath":"b","size":"1","lastModified":2,"kind":"k"})",
              "invalid type"},
          Bad{R"({"relPath":"a","absPath":"b","size":1,"lastModified":2,"kind":null})",
              "invalid type"},
          Bad{R"({"relPath":"a","absPath":"b","size":1,"lastModified":2,"kind":"k","title":null,"title":"t"})",
              "duplicate field `title`"},
          Bad{R"({"RelPath":"a","absPath":"b","size":1,"lastModified":2,"kind":"k"})",
              "missing field `relPath`"},
      }) {
    auto read = WifiLibraryFile::deserialize(bad.input);
    ASSERT_FALSE(read.ok()) << bad.input;
    EXPECT_NE(read.error().find(bad.error), std::string::npos)
        << bad.input << " -> " << read.error();
  }
}

TEST(WifiSyncManifest, RoundTripAndWholeDocumentRules) {
  WifiSyncManifest manifest{desktop(), "Music", 99, {}};
  const std::string text = manifest.serialize();
  // The device is nested as exactly the text its own serialize() gives, with no white space added
  // around it.
  EXPECT_EQ(text, R"({"device":)" + desktop().serialize() +
                      R"(,"rootName":"Music","generatedAt":99,"files":[]})");
  // JSON white space after the closing brace is allowed, carriage return included; one further
  // character makes the document invalid.
  EXPECT_EQ(*WifiSyncManifest::deserialize(text + "\r\n\t "), manifest);
  EXPECT_FALSE(WifiSyncManifest::deserialize(text + "x").ok());

  // "files" is absent here as well, yet the message names `device`, the first field in order.
  auto missing = WifiSyncManifest::deserialize(R"({"rootName":"r","generatedAt":1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `device`"), std::string::npos);
  auto no_time = WifiSyncManifest::deserialize(R"({"device":)" + desktop().serialize() +
                                               R"(,"rootName":"r","files":[]})");
  ASSERT_FALSE(no_time.ok());
  EXPECT_NE(no_time.error().find("missing field `generatedAt`"), std::string::npos);
  // The first entry is a valid five-element array; the second has 1.0 as its size, and that alone
  // fails the manifest instead of leaving one file out.
  auto bad_entry = WifiSyncManifest::deserialize(
      R"({"device":)" + desktop().serialize() +
      R"(,"rootName":"r","generatedAt":1,"files":[["a","b",1,2,"k"],["a","b",1.0,2,"k"]]})");
  EXPECT_FALSE(bad_entry.ok());
  // Unlike the two records above, the manifest has no optional tail in its array form: three
  // elements are too few.
  auto three = WifiSyncManifest::deserialize("[" + desktop().serialize() + R"(,"r",1])");
  ASSERT_FALSE(three.ok());
  EXPECT_NE(three.error().find("struct WifiSyncManifest with 4 elements"), std::string::npos);
}

TEST(CommandResults, ExistingFileAndDownloadResultForms) {
  EXPECT_EQ(json::write_text(WifiExistingFile{"a/B.mp3", true, 2000}),
            R"({"relPath":"a/B.mp3","exists":true,"size":2000})");
  // An empty existingPath is written as null and not left out, so both keys are present for the
  // reader.
  EXPECT_EQ(json::write_text(WifiDownloadResult{"downloaded", {}}),
            R"({"status":"downloaded","existingPath":null})");
}

}  // namespace
}  // namespace vedided::wifi
