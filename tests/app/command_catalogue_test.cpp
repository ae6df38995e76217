// The assembled command table against the page: it holds exactly the page's catalogue of 59
// commands, each with its name, kind and argument keys (in reading order), and every wrapper in
// v1/src/foundation/commands.ts calls a built command with the keys that command reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_tables.h"
#include "test_support/command_catalogue.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"

namespace vedided::app {
namespace {

using shell::Runs;
using test_support::CatalogueEntry;
using test_support::kCommandCatalogue;

// ---- reading the page's wrappers ----------------------------------------------------------------

const std::filesystem::path kPageFoundation =
    std::filesystem::path(VEDIDED_FIXTURES_DIR) / "../../v1/src/foundation";

// Only ASCII characters count, and a digit is accepted in first place too, which is enough for
// cutting a name off at the first character that cannot belong to it.
bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// The casts are needed because isspace is undefined for negative values, which a char from UTF-8
// text can have. The result is a view into the same buffer, so that buffer must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The index just past the bracket that closes the one at `open` (any of ( [ { <), counting all
// four kinds and skipping string literals; npos when it never closes.
size_t past_closing(std::string_view s, size_t open) {
  // `open` must be the index of an opening bracket, which raises the depth to 1. For "(a, [b])"
  // and index 0 the depth goes 1, 2, 1, 0 and the result is 8. One count serves all four kinds, so
  // the brackets have to be balanced, and < and > must be type brackets and not comparisons.
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      // The inner loop stops on the closing quote, and the outer ++i then steps past it. A
      // backslash skips the character after it, so an escaped quote does not end the string.
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (s[i] == '\\') ++i;
      }
      continue;
    }
    if (c == '=' && i + 1 < s.size() && s[i + 1] == '>') {  // an arrow is no bracket
      ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
    if (c == ')' || c == ']' || c == '}' || c == '>') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

// The pieces of `s` between commas at bracket depth 0.
std::vector<std::string_view> split_top_level(std::string_view s) {
  // The pieces are trimmed views into `s`, so they are valid only as long as its buffer is.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'' || c == '`') {
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (s[i] == '\\') ++i;
      }
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      size_t end = past_closing(s, i);
      // A bracket that never closes ends the scan, and everything from the last comma on becomes
      // the final piece.
      if (end == std::string_view::npos) break;
      // The loop's own ++i moves from the closing bracket to the character after it.
      i = end - 1;
    } else if (c == ',') {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  }
  // A trailing comma adds no piece: "a, b," gives "a" and "b". An empty piece between two commas
  // is kept.
  if (!trim(s.substr(start)).empty()) parts.push_back(trim(s.substr(start)));
  return parts;
}

// The member names of `{ a, b: x, c?: T; d: U }` (an object literal or a type's body).
std::set<std::string> member_names(std::string_view braced) {
  // `braced` must include both braces, which are cut off here. The copy allows semicolons to be
  // turned into commas, so that interface bodies and object literals are split by the same code,
  // and it outlives the views taken in the loop.
  std::string body(braced.substr(1, braced.size() - 2));
  std::replace(body.begin(), body.end(), ';', ',');
  std::set<std::string> names;
  for (std::string_view part : split_top_level(body)) {
    // Only the leading identifier of a piece is read, so "title?: string" gives "title" and
    // members of a nested object are not collected. A piece that starts with another character,
    // such as a spread, adds no name.
    size_t end = 0;
    while (end < part.size() && is_ident(part[end])) ++end;
    if (end > 0) names.insert(std::string(part.substr(0, end)));
  }
  return names;
}

// The body `{ ... }` of `export interface Name`, or empty.
std::string_view interface_body(std::string_view source, const std::string& name) {
  const std::string head = "export interface " + name + " {";
  size_t at = source.find(head);
  if (at == std::string_view::npos) return {};
  // The head ends with the brace, so its last character is the opening bracket. For "Update" the
  // head has 25 characters and the brace is at offset 24 from its start. The match is on exact
  // text, so an interface with an extends clause is not found and gives an empty view.
  size_t open = at + head.size() - 1;
  size_t end = past_closing(source, open);
  return end == std::string_view::npos ? std::string_view{} : source.substr(open, end - open);
}

// Empty keys together with an empty problem mean that the command is called without arguments.
struct Wrapped {
  std::set<std::string> keys;
  std::string problem;  // set when the arguments could not be read
};

// Every invokeCommand("name", args) of the wrappers with the keys it sends: those of an object
// literal, or of the interface that types a parameter passed whole.
std::map<std::string, Wrapped> page_wrappers(std::string_view source, std::string_view records) {
  std::map<std::string, Wrapped> found;
  const std::string_view call = "invokeCommand";
  for (size_t at = source.find(call); at != std::string_view::npos;
       at = source.find(call, at + call.size())) {
    size_t i = at + call.size();
    // Type arguments are skipped as one bracketed unit, so braces and commas inside them are not
    // taken for arguments. If they never close, i becomes npos, which the next line tests before
    // indexing.
    if (i < source.size() && source[i] == '<') i = past_closing(source, i);
    if (i == std::string_view::npos || i >= source.size() || source[i] != '(') continue;
    size_t end = past_closing(source, i);
    if (end == std::string_view::npos) continue;
    // `end` lies just past the closing parenthesis, so end - i - 2 is the length of the text
    // between the two parentheses.
    std::vector<std::string_view> args = split_top_level(source.substr(i + 1, end - i - 2));
    if (args.empty() || args[0].size() < 2 || args[0].front() != '"') continue;  // the definition
    Wrapped w;
    const std::string name(args[0].substr(1, args[0].size() - 2));
    if (args.size() > 1) {
      std::string_view arg = args[1];
      if (arg.front() == '{') {
        w.keys = member_names(arg);
      } else {
        // A parameter passed whole: its declared type in the enclosing function's signature.
        const std::string decl = std::string(arg) + ": ";
        // Searching backwards from the call finds the nearest declaration before it. For the
        // argument `update`, "update: " is found in the signature and the identifier after it, say
        // Update, is the interface to look up.
        size_t typed = source.rfind(decl, at);
        size_t type_start = typed == std::string_view::npos ? typed : typed + decl.size();
        // When no declaration was found this is npos, and the loop below ends at once because npos
        // is not less than the size.
        size_t type_end = type_start;
        while (type_end < source.size() && is_ident(source[type_end])) ++type_end;
        std::string_view body =
            type_start == std::string_view::npos
                ? std::string_view{}
                : interface_body(records,
                                 std::string(source.substr(type_start, type_end - type_start)));
        if (body.empty()) {
          w.problem = "cannot read the type of `" + std::string(arg) + "`";
        } else {
          w.keys = member_names(body);
        }
      }
    }
    // A command that is called in several places keeps the keys of its last call only.
    found[name] = std::move(w);
  }
  return found;
}

// ---- the tests --------------------------------------------------------------------------------

const CatalogueEntry* declared(const std::string& name) {
  for (const CatalogueEntry& d : kCommandCatalogue) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

TEST(CommandCatalogue, TheTablesHoldEveryCommandWithItsKindAndKeys) {
  std::set<std::string> seen;
  for (const shell::CommandDescriptor& built : all_command_tables()) {
    SCOPED_TRACE(built.name);
    // insert reports false for a name already seen. Together with the lookup below and the list of
    // missing names, this makes the tables and the catalogue match one to one.
    EXPECT_TRUE(seen.insert(built.name).second) << "registered twice";
    const CatalogueEntry* want = declared(built.name);
    ASSERT_NE(want, nullptr) << "not a command of the page";
    // Only being async or not is compared, so kinds other than kAsync count as equal.
    EXPECT_EQ(built.runs == Runs::kAsync, want->runs == Runs::kAsync);
    // Both sides are ordered lists here, so the same keys in another order fail.
    EXPECT_EQ(built.arg_keys, want->keys);
  }
  // Missing names are gathered first so that one failure shows all of them.
  std::vector<std::string> missing;
  for (const CatalogueEntry& d : kCommandCatalogue) {
    if (!seen.count(d.name)) missing.push_back(d.name);
  }
  EXPECT_EQ(missing, std::vector<std::string>{}) << "commands no table holds";
}

TEST(CommandCatalogue, ThePagesWrappersSendTheKeysTheBuiltCommandsRead) {
  const std::string source = test_support::slurp(kPageFoundation / "commands.ts");
  const std::string records = test_support::slurp(kPageFoundation / "records.ts");
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(records.empty());
  const std::map<std::string, Wrapped> wrappers = page_wrappers(source, records);
  // Without a lower bound, a reader that recognised no wrapper would leave the loop below with
  // nothing to check and the test would pass.
  ASSERT_GE(wrappers.size(), 20u) << "the wrappers could not be read";

  std::map<std::string, const shell::CommandDescriptor*> built;
  // The map below stores pointers to these descriptors, so the vector is kept in a local that
  // lives as long as the map is used.
  const std::vector<shell::CommandDescriptor> tables = all_command_tables();
  for (const shell::CommandDescriptor& d : tables) built[d.name] = &d;

  for (const auto& [name, wrapper] : wrappers) {
    SCOPED_TRACE(name);
    EXPECT_NE(declared(name), nullptr) << "the page wraps a command that does not exist";
    auto it = built.find(name);
    if (it == built.end()) {
      // The failure is recorded and the loop goes on, so the other wrappers are still checked and
      // the end iterator is not dereferenced.
      ADD_FAILURE() << "the page wraps a command that no table holds";
      continue;
    }
    EXPECT_EQ(wrapper.problem, "");
    const std::vector<std::string>& read = it->second->arg_keys;
    // Sets are compared because the order in which the page writes its keys does not matter.
    EXPECT_EQ(wrapper.keys, std::set<std::string>(read.begin(), read.end()));
  }
}

TEST(CommandCatalogue, TheWrapperReaderFindsKeysInEveryForm) {
  const std::string records =
      "export interface Update {\n  absPath: string;\n  title?: string | "
      "null;\n  nested?: { a: number; b: string };\n}\n";
  // The samples cover a call without arguments, a literal with nested values, a parameter passed
  // whole, braces inside the type arguments and a call inside an arrow function.
  const std::string source = R"(
export function a(): Promise<string | null> {
  return invokeCommand<string | null>("cmd_none");
}
export async function b(x: string, y: boolean): Promise<void> {
  await invokeCommand("cmd_literal", { x, flag: y ?? false, list: [1, 2], o: { inner: 1 } });
}
export function c(update: Update): Promise<T> {
  return invokeCommand<[number[], string] | null>("cmd_typed", update);
}
export function d(): Promise<T> {
  return invokeCommand<{ translated_text: string }>("cmd_generic_braces", { request });
}
export function e(): Promise<T> {
  return withProgress("ev", (p) => f(p), () => invokeCommand<R[]>("cmd_in_arrow", { items }));
}
)";
  const std::map<std::string, Wrapped> w = page_wrappers(source, records);
  using S = std::set<std::string>;
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w.at("cmd_none").keys, S{});
  // The comma inside [1, 2] does not split the list, and `inner` is not reported because it
  // belongs to the nested object.
  EXPECT_EQ(w.at("cmd_literal").keys, (S{"x", "flag", "list", "o"}));
  EXPECT_EQ(w.at("cmd_typed").keys, (S{"absPath", "title", "nested"}));
  EXPECT_EQ(w.at("cmd_generic_braces").keys, S{"request"});
  EXPECT_EQ(w.at("cmd_in_arrow").keys, S{"items"});
}

}  // namespace
}  // namespace vedided::app
