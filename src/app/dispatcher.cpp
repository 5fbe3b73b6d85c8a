/*
 * Finds the command, runs its body and hands the result to the reply function. Sync and async
 * calls share run_body, which turns a standard exception into a refusal so that the caller still
 * gets an answer.
 */
#include "app/dispatcher.hpp"

#include "core/app_context.hpp"
#include "core/command_error.hpp"
#include "core/tasks.hpp"

namespace orvelle {
namespace {

Answer run_body(const CommandSpec& entry, AppContext& context, std::string_view name, const Json& args) {
  try {
    return entry.body(context, args);
  } catch (const std::exception& e) {
    // A library threw where a result was expected: answer instead of losing the call.
    write_stderr_line("[jeu] commande " + std::string(name) + " : " + e.what());
    return std::unexpected(Json("command " + std::string(name) + " failed: " + e.what()));
  }
}

}  // namespace

std::string unknown_command_refusal(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool Dispatcher::dispatch(std::string_view name, Json args, ReplyFn reply) {
  auto it = table_.find(name);
  if (it == table_.end()) return false;
  const CommandSpec& entry = it->second;
  if (entry.mode == CommandMode::sync) {
    reply(run_body(entry, context_, name, args));
    return true;
  }
  // The task refers to the entry and the context, so the Dispatcher and the context must outlive
  // it. The name is only a view of the caller's text and is therefore copied.
  spawn_task([&entry, &context = context_, command = std::string(name), args = std::move(args),
              reply = std::move(reply)]() { reply(run_body(entry, context, command, args)); });
  return true;
}

void Dispatcher::call(std::string_view name, Json args, ReplyFn reply) {
  // The reply is passed as a copy because it is needed again here when the name is unknown.
  if (!dispatch(name, std::move(args), reply)) reply(std::unexpected(Json(unknown_command_refusal(name))));
}

}  // namespace orvelle
