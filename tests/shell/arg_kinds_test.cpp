// Every argument kind with absent, null, wrong-type and out-of-range members, and how calls that
// are not objects, unknown members and reading order behave.
#include "shell/arg_kinds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "shell/call_args.h"
#include "shell/dispatch_fixture.h"

namespace vedided::shell {
namespace {

using nlohmann::json;

// Sends JSON arguments through a real dispatcher and compares the exact reply text. Each test
// builds a command table with make_command, hands it to a DispatchFixture and checks either the
// body's result or the "ERR:" text. kind_commands supplies commands that all read one member, `v`,
// so the tabled cases and the absent-member cases exercise the same readers. Later tests build
// tables of their own for reading order, injected values and raw JSON, and the last one puts
// parse_call_args in front of the dispatcher. The bodies do little beyond echoing or counting, so
// a wrong reply points at reading or encoding.
struct TestRecord {
  std::string name;
  // Stays empty when the member is absent, which the c_record body shows as null. A value of -3 is
  // refused rather than wrapped to a large unsigned number.
  std::optional<uint32_t> count;
  // The strings in this codec are part of the expected replies: "TestRecord" shows up in "expected
  // struct TestRecord" and "name" in "missing field `name`", so renaming either one means changing
  // the table too. Because count is marked optional, {"name":"n"} can be read while {"count":3}
  // fails.
  static const vedided::json::Record& json_record() {
    // A function-local static, so the codec is built on the first call and every later call gets a
    // reference to the same object.
    static const vedided::json::Record r(
        "TestRecord",
        {vedided::json::field<&TestRecord::name>("name"),
         vedided::json::field<&TestRecord::count>("count", vedided::json::kOptional)});
    return r;
  }
};

// Has no json_record, so the commands that take it must pass read_reason to record or record_list.
enum class Reason { kFileHash, kAcoustId };

// A reader that stands in for a codec. It returns just the cause of a failure; the "invalid args"
// prefix in the final reply is added outside it, and expected_reply adds the same prefix to the
// tabled cause.
Result<Reason> read_reason(const json& value) {
  // Comparing JSON with a string literal gives false for a value of another type instead of
  // failing. The number 1 therefore falls through both comparisons to the type check, and
  // "AcoustId", which differs in case, goes on to the unknown variant error.
  if (value == "fileHash") return Reason::kFileHash;
  if (value == "acoustId") return Reason::kAcoustId;
  // Has to stand before the last return, because get<std::string>() throws when the value is not a
  // string.
  if (!value.is_string()) {
    return Error{"invalid type: " + vedided::json::describe(value) + ", expected string or map"};
  }
  return Error{"unknown variant `" + value.get<std::string>() +
               "`, expected one of `fileHash`, `acoustId`"};
}

// Each body answers {"got": value} or {"none": true} for an optional that was not given.
template <class T>
json got(const T& v) {
  // The outer braces hold one key and value pair, which the JSON library turns into an object and
  // not an array.
  return json{{"got", vedided::json::to_value(v)}};
}
template <class T>
json got(const std::optional<T>& v) {
  // Overload resolution prefers this more specialised template for an optional, and dereferencing
  // it then selects the plain one. An optional 7 gives {"got":7}; an empty optional gives
  // {"none":true}, which stays distinct from the {"got":null} that c_json returns for a null.
  return v ? got(*v) : json{{"none", true}};
}

// Every command reads the same key, `v`, since expected_reply and missing have that key written
// into their texts. A command added here also belongs in one of the two name lists of
// AbsentMembersAndNonObjectArguments, or its absent case goes untested.
std::vector<CommandDescriptor> kind_commands() {
  // A generic body: the type the reader delivers decides which overload of got runs, so one lambda
  // serves both plain and optional kinds.
  auto echo = [](auto v) { return got(v); };
  std::vector<CommandDescriptor> t;
  t.push_back(make_command("c_text", Runs::kSync, echo, text("v")));
  t.push_back(make_command("c_opt_text", Runs::kSync, echo, opt_text("v")));
  t.push_back(make_command("c_flag", Runs::kSync, echo, flag("v")));
  t.push_back(make_command("c_opt_flag", Runs::kSync, echo, opt_flag("v")));
  t.push_back(make_command("c_opt_number", Runs::kSync, echo, opt_number("v")));
  t.push_back(make_command("c_opt_count", Runs::kSync, echo, opt_count("v")));
  t.push_back(make_command("c_port", Runs::kSync, echo, port("v")));
  t.push_back(make_command("c_path_list", Runs::kSync, echo, path_list("v")));
  t.push_back(make_command("c_bytes", Runs::kSync, echo, bytes("v")));
  t.push_back(make_command("c_opt_text_map", Runs::kSync, echo, opt_text_map("v")));
  t.push_back(make_command(
      "c_json", Runs::kSync,
      [](json v) {
        return json{{"got", v}};
      },
      json_value("v")));
  t.push_back(make_command(
      "c_record", Runs::kSync,
      [](TestRecord r) {
        // The inner braces become an array because their elements are not all key and value pairs.
        // A record named "n" gives ["n",null] without a count and ["n",3] with a count of 3.
        return json{{"got", {r.name, r.count ? json(*r.count) : json()}}};
      },
      record<TestRecord>("v")));
  t.push_back(make_command(
      "c_record_list", Runs::kSync,
      [](std::vector<TestRecord> list) {
        // Starting from an explicit array makes an empty list come out as []; a
        // default-constructed json would be null.
        json names = json::array();
        for (const auto& r : list) names.push_back(r.name);
        return json{{"got", names}};
      },
      record_list<TestRecord>("v")));
  t.push_back(make_command(
      "c_reader_list", Runs::kSync,
      [](std::vector<Reason> list) {
        // The size shows that read_reason accepted each element, but not which value it became;
        // c_reason checks that.
        return json{{"got", list.size()}};
      },
      record_list<Reason>("v", read_reason)));
  t.push_back(make_command(
      "c_reason", Runs::kSync,
      [](Reason r) {
        // Gives true for "acoustId" and would give false for "fileHash", so the reply tells the
        // two values apart.
        return json{{"got", r == Reason::kAcoustId}};
      },
      record<Reason>("v", read_reason)));
  return t;
}

// A successful reply is compared as text, not as JSON, so spelling and key order in the expected
// member matter. The map {"b":"2","a":"1"} is expected back with "a" first, and the optional
// number 180 is expected back as 180.0.
struct KindCase {
  const char* command;
  const char* args;      // JSON text of the call's arguments
  const char* expected;  // reply JSON, or "ERR:" + the cause after the common prefix
};

// Turns a table row into the full reply. For c_text with null, the row's "ERR:invalid type: null,
// expected a string" becomes "ERR:invalid args `v` for command `c_text`: invalid type: null,
// expected a string".
std::string expected_reply(const KindCase& c) {
  std::string e = c.expected;
  // Searching backwards from position 0 can match at the very start and nowhere else, so this is a
  // prefix test. A row without the prefix is a success and is returned unchanged.
  if (e.rfind("ERR:", 0) != 0) return e;
  // Skips the four characters of "ERR:", which have already been written at the front.
  return "ERR:invalid args `v` for command `" + std::string(c.command) + "`: " + e.substr(4);
}

// Gives the text in the same "ERR:" form as a table row but without the "invalid args" prefix. For
// c_text it is "ERR:command c_text missing required key v"; the caller cuts off the first four
// characters and puts the cause behind that prefix, which is how the command comes to be named
// twice.
std::string missing(const char* command) {
  return std::string("ERR:command ") + command + " missing required key v";
}

// Absent members are listed apart: their cause names the command twice.
const KindCase kKindCases[] = {
    // text
    {"c_text", R"({"v":"a b "})", R"({"got":"a b "})"},
    {"c_text", R"({"v":""})", R"({"got":""})"},
    {"c_text", R"({"v":null})", "ERR:invalid type: null, expected a string"},
    {"c_text", R"({"v":5})", "ERR:invalid type: integer `5`, expected a string"},
    {"c_text", R"({"v":true})", "ERR:invalid type: boolean `true`, expected a string"},
    {"c_text", R"({"v":["a"]})", "ERR:invalid type: sequence, expected a string"},
    {"c_text", R"({"v":{}})", "ERR:invalid type: map, expected a string"},
    // optional text: null and absent are the same; another type is still an error
    {"c_opt_text", R"({"v":"x"})", R"({"got":"x"})"},
    {"c_opt_text", R"({"v":null})", R"({"none":true})"},
    {"c_opt_text", R"({})", R"({"none":true})"},
    {"c_opt_text", R"({"v":5})", "ERR:invalid type: integer `5`, expected a string"},
    // flag
    {"c_flag", R"({"v":false})", R"({"got":false})"},
    {"c_flag", R"({"v":null})", "ERR:invalid type: null, expected a boolean"},
    {"c_flag", R"({"v":"true"})", "ERR:invalid type: string \"true\", expected a boolean"},
    {"c_flag", R"({"v":1})", "ERR:invalid type: integer `1`, expected a boolean"},
    {"c_opt_flag", R"({"v":true})", R"({"got":true})"},
    {"c_opt_flag", R"({"v":null})", R"({"none":true})"},
    {"c_opt_flag", R"({})", R"({"none":true})"},
    {"c_opt_flag", R"({"v":0})", "ERR:invalid type: integer `0`, expected a boolean"},
    // optional number: integers and fractions
    {"c_opt_number", R"({"v":180})", R"({"got":180.0})"},
    {"c_opt_number", R"({"v":-2.5})", R"({"got":-2.5})"},
    {"c_opt_number", R"({"v":null})", R"({"none":true})"},
    {"c_opt_number", R"({"v":"3"})", "ERR:invalid type: string \"3\", expected f64"},
    // optional count: non-negative integers within 32 bits
    {"c_opt_count", R"({"v":7})", R"({"got":7})"},
    {"c_opt_count", R"({"v":0})", R"({"got":0})"},
    {"c_opt_count", R"({"v":4294967295})", R"({"got":4294967295})"},
    {"c_opt_count", R"({"v":4294967296})", "ERR:invalid value: integer `4294967296`, expected u32"},
    {"c_opt_count", R"({"v":-1})", "ERR:invalid value: integer `-1`, expected u32"},
    {"c_opt_count", R"({"v":3.5})", "ERR:invalid type: floating point `3.5`, expected u32"},
    {"c_opt_count", R"({"v":7.0})", "ERR:invalid type: floating point `7.0`, expected u32"},
    {"c_opt_count", R"({"v":null})", R"({"none":true})"},
    {"c_opt_count", R"({})", R"({"none":true})"},
    // port
    {"c_port", R"({"v":65535})", R"({"got":65535})"},
    {"c_port", R"({"v":0})", R"({"got":0})"},
    {"c_port", R"({"v":65536})", "ERR:invalid value: integer `65536`, expected u16"},
    {"c_port", R"({"v":-1})", "ERR:invalid value: integer `-1`, expected u16"},
    {"c_port", R"({"v":7879.0})", "ERR:invalid type: floating point `7879.0`, expected u16"},
    {"c_port", R"({"v":null})", "ERR:invalid type: null, expected u16"},
    // text list
    {"c_path_list", R"({"v":[]})", R"({"got":[]})"},
    {"c_path_list", R"({"v":["a","b"]})", R"({"got":["a","b"]})"},
    {"c_path_list", R"({"v":["a",1]})", "ERR:invalid type: integer `1`, expected a string"},
    {"c_path_list", R"({"v":"a"})", "ERR:invalid type: string \"a\", expected a sequence"},
    {"c_path_list", R"({"v":null})", "ERR:invalid type: null, expected a sequence"},
    {"c_path_list", R"({"v":["a","b\u0000c"]})", "ERR:the path contains a NUL character"},
    // bytes
    {"c_bytes", R"({"v":[0,255]})", R"({"got":[0,255]})"},
    {"c_bytes", R"({"v":[256]})", "ERR:invalid value: integer `256`, expected u8"},
    {"c_bytes", R"({"v":[-1]})", "ERR:invalid value: integer `-1`, expected u8"},
    {"c_bytes", R"({"v":[1.5]})", "ERR:invalid type: floating point `1.5`, expected u8"},
    {"c_bytes", R"({"v":{}})", "ERR:invalid type: map, expected a sequence"},
    // optional text map
    {"c_opt_text_map", R"({"v":{"b":"2","a":"1"}})", R"({"got":{"a":"1","b":"2"}})"},
    {"c_opt_text_map", R"({"v":null})", R"({"none":true})"},
    {"c_opt_text_map", R"({})", R"({"none":true})"},
    {"c_opt_text_map", R"({"v":{"a":1}})", "ERR:invalid type: integer `1`, expected a string"},
    {"c_opt_text_map", R"({"v":[]})", "ERR:invalid type: sequence, expected a map"},
    // JSON value: null is passed on
    {"c_json", R"({"v":null})", R"({"got":null})"},
    {"c_json", R"({"v":{"x":[1,"y"]}})", R"({"got":{"x":[1,"y"]}})"},
    // records, by their codec or by a reader
    {"c_record", R"({"v":{"name":"n","extra":1}})", R"({"got":["n",null]})"},
    {"c_record", R"({"v":{"name":"n","count":3}})", R"({"got":["n",3]})"},
    {"c_record", R"({"v":{"count":3}})", "ERR:missing field `name`"},
    {"c_record", R"({"v":{"name":"n","count":-3}})",
     "ERR:invalid value: integer `-3`, expected u32"},
    {"c_record", R"({"v":5})", "ERR:invalid type: integer `5`, expected struct TestRecord"},
    {"c_record", R"({"v":null})", "ERR:invalid type: null, expected struct TestRecord"},
    {"c_record_list", R"({"v":[{"name":"a"},{"name":"b"}]})", R"({"got":["a","b"]})"},
    {"c_record_list", R"({"v":[{"name":"a"},{}]})", "ERR:missing field `name`"},
    {"c_record_list", R"({"v":{}})", "ERR:invalid type: map, expected a sequence"},
    {"c_reader_list", R"({"v":["fileHash","acoustId"]})", R"({"got":2})"},
    {"c_reader_list", R"({"v":["fileHash","x"]})",
     "ERR:unknown variant `x`, expected one of `fileHash`, `acoustId`"},
    {"c_reader_list", R"({"v":"fileHash"})",
     "ERR:invalid type: string \"fileHash\", expected a sequence"},
    {"c_reason", R"({"v":"acoustId"})", R"({"got":true})"},
    {"c_reason", R"({"v":"AcoustId"})",
     "ERR:unknown variant `AcoustId`, expected one of `fileHash`, `acoustId`"},
    {"c_reason", R"({"v":1})", "ERR:invalid type: integer `1`, expected string or map"},
};

// One dispatcher answers the whole table, so a refused call must not disturb the calls after it.
// The rows probe both sides of each limit: 4294967295 is accepted as a count and 4294967296
// refused, 65535 is accepted as a port and 65536 refused, and a whole number written as 7.0 is
// still refused as a floating point value.
TEST(ArgKinds, EachKindAcceptsAndRefusesAsTabled) {
  testing::DispatchFixture f(kind_commands());
  for (const KindCase& c : kKindCases) {
    // The rows share one assertion, so a failure can be traced to its row only through the command
    // and arguments recorded here.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // A call that matches no command gives "UNKNOWN" and one that is not answered gives "NO
    // REPLY". Neither equals a tabled text, so a mistyped command name fails here and is not
    // skipped.
    EXPECT_EQ(f.reply_text(c.command, json::parse(c.args)), expected_reply(c));
  }
}

// Required kinds reject an absent member, optional ones give nothing; a call whose arguments are
// not an object has no members at all.
TEST(ArgKinds, AbsentMembersAndNonObjectArguments) {
  testing::DispatchFixture f(kind_commands());
  // The required and optional lists together name all fifteen commands of kind_commands. c_json is
  // among the required ones: it accepts a null value, yet an absent member is still an error.
  const char* required[] = {"c_text", "c_flag",   "c_port",        "c_path_list",   "c_bytes",
                            "c_json", "c_record", "c_record_list", "c_reader_list", "c_reason"};
  const char* optional[] = {"c_opt_text", "c_opt_flag", "c_opt_number", "c_opt_count",
                            "c_opt_text_map"};
  // The first two entries are objects that lack `v`; the second has "V", which must not match
  // because case counts. The string "v" equals the key itself and still must not pass for a
  // member.
  const char* not_objects[] = {"{}", R"({"V":1,"w":2})", "null", "[1,2]", "\"v\"", "5", "true"};
  for (const char* args : not_objects) {
    for (const char* command : required) {
      SCOPED_TRACE(std::string(command) + " " + args);
      // For c_flag the expected text is "ERR:invalid args `v` for command `c_flag`: command c_flag
      // missing required key v".
      EXPECT_EQ(f.reply_text(command, json::parse(args)), "ERR:invalid args `v` for command `" +
                                                              std::string(command) +
                                                              "`: " + missing(command).substr(4));
    }
    for (const char* command : optional) {
      SCOPED_TRACE(std::string(command) + " " + args);
      EXPECT_EQ(f.reply_text(command, json::parse(args)), R"({"none":true})");
    }
  }
}

// Arguments are read in order; the first failure ends the call before the body runs, and the
// spelling of a key is exact.
TEST(ArgKinds, FirstFailingArgumentEndsTheCallAndTheBodyDoesNotRun) {
  // The bodies capture this counter by reference, so it is declared before the fixture and
  // outlives the dispatcher that holds them.
  std::atomic<int> runs{0};
  std::vector<CommandDescriptor> t;
  t.push_back(make_command(
      "write_text_file", Runs::kSync,
      [&](std::string, std::string) -> Status {
        ++runs;
        return ok_status();
      },
      text("path"), text("content")));
  // Reads the singular deleteLyric, while the batch command below reads the plural deleteLyrics.
  // The failing cases give each command the other one's spelling, so a reader that tolerated near
  // matches would let the call through.
  t.push_back(make_command(
      "delete_track_to_trash", Runs::kSync,
      [&](std::string, bool, std::string) -> Status {
        ++runs;
        return ok_status();
      },
      text("absPath"), flag("deleteLyric"), text("libraryRoot")));
  t.push_back(make_command(
      "batch_delete_tracks", Runs::kSync,
      [&](std::vector<std::string>, bool, std::string,
          std::optional<std::map<std::string, std::string>>) -> Status {
        ++runs;
        return ok_status();
      },
      path_list("absPaths"), flag("deleteLyrics"), text("libraryRoot"),
      opt_text_map("mergeTagsFor")));
  testing::DispatchFixture f(std::move(t));

  struct Case {
    const char* command;
    const char* args;
    const char* expected;
  };
  // The second case breaks both arguments, since path is a number and content is absent, but the
  // reply names path alone; that shows reading stops at the first failure. The last case differs
  // from the right key by one capital letter.
  const Case cases[] = {
      {"write_text_file", R"({"path":"/tmp/x"})",
       "ERR:invalid args `content` for command `write_text_file`: command write_text_file "
       "missing required key content"},
      {"write_text_file", R"({"path":1})",
       "ERR:invalid args `path` for command `write_text_file`: invalid type: integer `1`, "
       "expected a string"},
      {"delete_track_to_trash", R"({"absPath":"a","deleteLyrics":true,"libraryRoot":"r"})",
       "ERR:invalid args `deleteLyric` for command `delete_track_to_trash`: command "
       "delete_track_to_trash missing required key deleteLyric"},
      {"batch_delete_tracks", R"({"absPaths":[],"deleteLyric":true,"libraryRoot":"r"})",
       "ERR:invalid args `deleteLyrics` for command `batch_delete_tracks`: command "
       "batch_delete_tracks missing required key deleteLyrics"},
      {"batch_delete_tracks", R"({"absPaths":[],"DeleteLyrics":true,"libraryRoot":"r"})",
       "ERR:invalid args `deleteLyrics` for command `batch_delete_tracks`: command "
       "batch_delete_tracks missing required key deleteLyrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(f.reply_text(c.command, json::parse(c.args)), c.expected);
  }
  // Proves that none of the five refused calls reached a body, which the error texts alone would
  // not show.
  EXPECT_EQ(runs, 0);

  // The same commands with the right spelling. A body that returns a successful Status has no
  // value to send, so the reply is "null".
  EXPECT_EQ(f.reply_text("delete_track_to_trash",
                         json::parse(R"({"absPath":"a","deleteLyric":true,"libraryRoot":"r"})")),
            "null");
  // An explicit null for the optional map is accepted like an absent member, so the body runs.
  EXPECT_EQ(f.reply_text("batch_delete_tracks",
                         json::parse(R"({"absPaths":["a"],"deleteLyrics":false,"libraryRoot":"r",
                                         "mergeTagsFor":null})")),
            "null");
  // One run for each of the two accepted calls, counted on top of the zero checked above.
  EXPECT_EQ(runs, 2);
}

// Injected values never come from the object: a member named like one is an ordinary unknown
// member and is ignored.
TEST(ArgKinds, InjectedValuesIgnoreMembersOfTheirName) {
  std::vector<CommandDescriptor> t;
  // Readers match the body's parameters by position: the three injected values come first and take
  // nothing from the arguments, then absPath and trackNumber are read from the object.
  t.push_back(make_command(
      "update_track_metadata", Runs::kSync,
      [](AppState& state, AppHandle app, CallingWindow window, std::string path,
         std::optional<uint32_t> track) {
        // The keys come out sorted, not in the order written here, because the JSON library keeps
        // object members in key order; the expected text therefore starts with "handle".
        return json{{"path", path},
                    {"track", track ? json(*track) : json()},
                    {"root", state.library_root.get()->has_value()},
                    {"window", window.label},
                    {"handle", app.env != nullptr}};
      },
      app_state(), app_handle(), calling_window(), text("absPath"), opt_count("trackNumber")));
  testing::DispatchFixture f(std::move(t));
  // The member "state" holds 5, which could not be read as an AppState, yet the call succeeds. The
  // window label "main" is the one the fixture puts into each invocation, and root is false
  // because nothing has set a library root in the fixture's state.
  EXPECT_EQ(f.reply_text("update_track_metadata",
                         json::parse(R"({"state":5,"absPath":"/a","trackNumber":7,"x":[]})")),
            R"({"handle":true,"path":"/a","root":false,"track":7,"window":"main"})");
}

TEST(ArgKinds, JsonValueIsMovedOutOfTheArgumentsUnchanged) {
  std::vector<CommandDescriptor> t;
  t.push_back(make_command(
      "write_tag_state", Runs::kSync,
      [](std::string root, json state) -> Result<std::string> {
        // Reached only when the member is present and null. The error is the body's own, so its
        // reply carries no "invalid args" prefix, unlike the reply for an absent member.
        if (state.is_null()) return Error{"state is null for " + root};
        return state.dump();
      },
      text("libraryRoot"), json_value("state")));
  testing::DispatchFixture f(std::move(t));
  EXPECT_EQ(f.reply_text("write_tag_state", json::parse(R"({"libraryRoot":"/r","state":null})")),
            "ERR:state is null for /r");
  EXPECT_EQ(f.reply_text("write_tag_state", json::parse(R"({"libraryRoot":"/r"})")),
            "ERR:invalid args `state` for command `write_tag_state`: command write_tag_state "
            "missing required key state");
  // The body returns JSON text as a string, so the reply encodes it a second time and its quotes
  // arrive escaped. The inner object is dumped with "a" before "b", while 1 stays an integer and
  // 2.5 a fraction.
  EXPECT_EQ(f.reply_text("write_tag_state",
                         json::parse(R"({"libraryRoot":"/r","state":{"b":[1,2.5],"a":"é"}})")),
            R"("{\"a\":\"é\",\"b\":[1,2.5]}")");
}

// The hosts' arguments text: a key given twice is refused before any argument is read, in the
// argument readers' words; other texts reach the commands as the JSON core reads them.
TEST(ArgKinds, ArgumentsTextIsParsedStrictly) {
  struct Case {
    const char* text;
    const char* result;  // "ERR:..." or the reply
  };
  std::vector<CommandDescriptor> t;
  // Joins the two arguments, so {"root":"/r","cache":{"name":"a"}} gives "/r:a" and shows that
  // both were read.
  t.push_back(make_command(
      "save", Runs::kSync, [](std::string root, TestRecord r) { return root + ":" + r.name; },
      text("root"), record<TestRecord>("cache")));
  testing::DispatchFixture f(std::move(t));
  // The duplicate `z` sits several levels deep, yet the error blames `cache`, the top-level member
  // that contains it. 1e400 does not fit a double and fails while parsing, at column 46, the last
  // digit of the number. 0e400 is simply 0.0, so it parses and is refused later by the u32 reader
  // of count.
  for (const Case& c : {
           Case{R"({"root":"/r","cache":{"name":"a"}})", R"("/r:a")"},
           Case{R"({"root":"/r","cache":{"name":"a","name":"b"}})",
                "ERR:invalid args `cache` for command `save`: duplicate field `name`"},
           Case{R"({"root":"/r","cache":{"name":"a","x":{"y":[{"z":1,"z":2}]}}})",
                "ERR:invalid args `cache` for command `save`: duplicate field `z`"},
           Case{R"({"root":"/r","root":"/s","cache":{"name":"a"}})",
                "ERR:invalid args `root` for command `save`: duplicate field `root`"},
           Case{R"({"root":"/r","cache":{"name":"a","count":1e400}})",
                "ERR:the bridge sent arguments that are not JSON: number out of range at line 1 "
                "column 46"},
           Case{R"({"root":"/r","cache":{"name":"\uDFAA"}})",
                "ERR:the bridge sent arguments that are not JSON: lone leading surrogate in hex "
                "escape at line 1 column 31"},
           Case{R"({"root":"/r","cache":{"name":"a","count":0e400}})",
                "ERR:invalid args `cache` for command `save`: invalid type: floating point `0.0`, "
                "expected u32"},
       }) {
    // Takes the command name as well as the text, because a duplicate key is reported in the form
    // "invalid args ... for command `save`" before a dispatcher is involved.
    Result<json> args = parse_call_args(c.text, "save");
    // The parsed arguments are moved into the call only on success. A parse error gets the same
    // "ERR:" mark that reply_text gives a failed reply, so both stages can share one expected
    // column.
    const std::string got = args ? f.reply_text("save", std::move(*args)) : "ERR:" + args.error();
    EXPECT_EQ(got, c.result) << c.text;
  }
}

}  // namespace
}  // namespace vedided::shell
