/*
 * Builds the application's full command list by joining the table of each subsystem into one
 * vector. Every call asks the subsystems again and returns a fresh list owned by the caller.
 */
#include "app/command_tables.h"

#include <iterator>
#include <utility>

#include "acoustid/commands.h"
#include "ai/commands.h"
#include "cue_parser/commands.h"
#include "duplicates/commands.h"
#include "editing/commands.h"
#include "library/commands.h"
#include "library/tag_state/commands.h"
#include "online_metadata/commands.h"
#include "scan/commands.h"
#include "shell/commands.h"
#include "wifi_transfer/commands.h"

namespace vedided::app {
namespace {

// Takes the table by value so its descriptors can be moved, not copied, into the list.
void append(std::vector<shell::CommandDescriptor>& all,
            std::vector<shell::CommandDescriptor> table) {
  all.insert(all.end(), std::make_move_iterator(table.begin()),
             std::make_move_iterator(table.end()));
}

}  // namespace

std::vector<shell::CommandDescriptor> all_command_tables() {
  // Tables are joined in the order written here, with no sorting and no check for a name that two
  // subsystems both use.
  std::vector<shell::CommandDescriptor> all;
  append(all, shell::commands());
  append(all, library::commands());
  append(all, library::tag_state::commands());
  append(all, scan::commands());
  append(all, cue_parser::commands());
  append(all, acoustid::commands());
  append(all, online_metadata::commands());
  append(all, wifi::commands());
  append(all, duplicates::commands());
  append(all, editing::commands());
  append(all, ai::commands());
  return all;
}

}  // namespace vedided::app
