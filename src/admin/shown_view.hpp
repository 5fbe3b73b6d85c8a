// The administration view each command hands the interface is remembered, so that a
// publication compares what the service prepared with what the staff member was shown.
#pragma once
#include <optional>

#include "core/app_context.hpp"
#include "core/command_table.hpp"

namespace orvelle {

// Where a command's answer holds the view: the answer itself, or its member "view".
enum class ViewIn { answer, member };

// The command, remembering the view of each successful answer (a null view forgets it; an
// answer without the member, such as a closed picker, changes nothing).
CommandSpec remembering_view(CommandSpec command, ViewIn where = ViewIn::answer);

void remember_shown_view(AppContext& ctx, const Json& view);
std::optional<Json> shown_view(AppContext& ctx);

}  // namespace orvelle
