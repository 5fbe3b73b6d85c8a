/*
 * Keeps a single staff view in the context, replaced by each wrapped command that succeeds and
 * read by a publication. Both sides take the lock, since async commands run on separate tasks.
 */
#include "admin/shown_view.hpp"

namespace orvelle {

void remember_shown_view(AppContext& ctx, const Json& view) {
  std::lock_guard guard(ctx.shownStaffView.lock);
  if (view.is_null()) ctx.shownStaffView.view.reset();
  else ctx.shownStaffView.view = view;
}

std::optional<Json> shown_view(AppContext& ctx) {
  std::lock_guard guard(ctx.shownStaffView.lock);
  // The copy is made while the lock is held, so callers own theirs.
  return ctx.shownStaffView.view;
}

CommandSpec remembering_view(CommandSpec command, ViewIn where) {
  return {command.mode, [body = std::move(command.body), where](AppContext& ctx, const Json& args) -> Answer {
            auto answer = body(ctx, args);
            if (!answer) return answer;
            if (where == ViewIn::answer) remember_shown_view(ctx, *answer);
            else if (answer->is_object() && answer->contains("view")) remember_shown_view(ctx, (*answer)["view"]);
            return answer;
          }};
}

}  // namespace orvelle
