/*
 * Describes three commands to the shell and hands their work to the blocking pool. Both tagging
 * commands come from one builder and differ in the name and TaggingKind given to it; translation
 * is wired the same way with its own record types. The service URL is looked up when the work
 * runs, not when the table is built.
 */
#include "ai/commands.h"

#include <utility>

#include "ai/tagging.h"
#include "ai/translation.h"
#include "platform/service_endpoints.h"
#include "shell/arg_kinds.h"

namespace vedided::ai {

namespace {

shell::CommandDescriptor tagging_command(std::string name, const TaggingKind& kind) {
  return shell::make_command(
      std::move(name), shell::Runs::kAsync,
      [kind](shell::AppHandle app, AIRequest request) -> shell::Pending<AIResponseFromWorker> {
        // The request is moved and kind is copied into the work, which therefore holds no
        // reference to the handler's own variables.
        return shell::run_blocking(app.runtime().blocking(), [kind, r = std::move(request)] {
          return run_tagging(kind, host::service_endpoints().ai_service_url, r);
        });
      },
      shell::app_handle(), shell::record<AIRequest>("request", &AIRequest::deserialize));
}

}  // namespace

std::vector<shell::CommandDescriptor> commands() {
  std::vector<shell::CommandDescriptor> table;
  table.push_back(tagging_command("call_ai_tagging", kBatchTagging));
  table.push_back(tagging_command("call_ai_tagging_single", kSingleTagging));
  table.push_back(shell::make_command(
      "call_ai_translate_lyric", shell::Runs::kAsync,
      [](shell::AppHandle app,
         AITranslateLyricRequest request) -> shell::Pending<AITranslateLyricResponse> {
        return shell::run_blocking(app.runtime().blocking(), [r = std::move(request)] {
          return run_translation(host::service_endpoints().ai_service_url, r);
        });
      },
      shell::app_handle(),
      shell::record<AITranslateLyricRequest>("request", &AITranslateLyricRequest::deserialize)));
  return table;
}

}  // namespace vedided::ai
