// Routes a command call by its exact name to its body: sync bodies run on the calling
// thread, async ones on a task of their own; each call is answered exactly once.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "core/command_table.hpp"

namespace orvelle {

struct AppContext;

using ReplyFn = std::function<void(Answer)>;

class Dispatcher {
 public:
  Dispatcher(AppContext& context, CommandTable table) : context_(context), table_(std::move(table)) {}

  // False when the name is unknown; the call is then not answered (the shell refuses it).
  bool dispatch(std::string_view name, Json args, ReplyFn reply);

  // dispatch, answering unknown names with "Command {} not found".
  void call(std::string_view name, Json args, ReplyFn reply);

  const CommandTable& table() const { return table_; }

 private:
  AppContext& context_;
  CommandTable table_;
};

std::string unknown_command_refusal(std::string_view name);

// The table of every command this build serves.
CommandTable build_command_table();

}  // namespace orvelle
