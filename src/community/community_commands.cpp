/*
 * Fills the command table that links command names to the community functions behind them. An
 * entry runs in async mode: it reads the arguments its function needs, stops at the first one
 * refused, calls the function with the context and turns the result into an Answer. Functions that
 * take the context alone and give JSON go through `plain`; the others have a lambda of their own.
 * Registration itself calls none of them.
 */
#include "community/community_commands.hpp"

#include "community/article_edit.hpp"
#include "community/article_image.hpp"
#include "community/articles.hpp"
#include "community/feed.hpp"
#include "community/images.hpp"
#include "community/profile.hpp"
#include "community/seasons.hpp"
#include "community/winners.hpp"
#include "core/app_context.hpp"

namespace orvelle {
namespace {

// A command whose body takes the context alone.
CommandSpec plain(Result<Json> (*body)(AppContext&)) {
  // The function pointer is captured by value, so the entry holds nothing that ends with this
  // call. Arguments sent with the command are ignored.
  return {CommandMode::async, [body](AppContext& ctx, const Json&) -> Answer { return answer_of(body(ctx)); }};
}
// The same wrapping for functions taking a const context. The two pointer types do not convert
// into each other, so the type of the function passed picks the overload.
CommandSpec plain(Result<Json> (*body)(const AppContext&)) {
  return {CommandMode::async, [body](AppContext& ctx, const Json&) -> Answer { return answer_of(body(ctx)); }};
}

// Keeps three outcomes apart: a failure becomes the error's JSON, none becomes null, and a text
// becomes a JSON string. The first star opens the Result, the second the optional.
Answer optional_text_answer(const Result<std::optional<std::string>>& result) {
  if (!result) return std::unexpected(command_error_json(result.error()));
  return *result ? Json(**result) : Json(nullptr);
}

}  // namespace

// Assigning through `table[...]` replaces an entry already registered under the same name, so the
// last registration counts.
void register_community_commands(CommandTable& table) {
  table["get_feed"] = plain(get_feed);
  table["get_articles"] = plain(get_articles);
  table["get_login_images"] = plain(get_login_images);
  table["get_welcome_image"] = plain(get_welcome_image);
  table["get_latest_winners"] = plain(get_latest_winners);
  table["get_article_drafts"] = plain(get_article_drafts);

  table["get_article"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                            ArgReader reader("get_article", args);
                            auto slug = reader.text("slug");
                            // The reader's error already has the form an Answer carries and is
                            // returned as it is; a function's own error still has to be converted.
                            if (!slug) return std::unexpected(slug.error());
                            // Absent or null counts the view, as the interface always meant.
                            auto count_view = reader.optional_boolean("countView");
                            // There are two layers here: the outer one says whether reading
                            // worked, and the inner one may be none. `*count_view` hands that none
                            // on, and get_article takes it as true.
                            if (!count_view) return std::unexpected(count_view.error());
                            return answer_of(get_article(ctx, *slug, *count_view));
                          }};
  table["get_orvelle_profile"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                    auto uuid = ArgReader("get_orvelle_profile", args).text("uuid");
                                    if (!uuid) return std::unexpected(uuid.error());
                                    return answer_of(get_orvelle_profile(ctx, *uuid));
                                  }};
  table["search_players"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                               auto query = ArgReader("search_players", args).text("query");
                               if (!query) return std::unexpected(query.error());
                               return answer_of(search_players(ctx, *query));
                             }};
  table["create_article"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                               // The article is handed over as raw JSON; its members are not
                               // examined here.
                               auto article = ArgReader("create_article", args).json("article");
                               if (!article) return std::unexpected(article.error());
                               return answer_of(create_article(ctx, *article));
                             }};
  table["save_article"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                             ArgReader reader("save_article", args);
                             // The reading order decides which refusal is reported: if both
                             // arguments are bad, the one about `slug` comes back.
                             auto slug = reader.text("slug");
                             if (!slug) return std::unexpected(slug.error());
                             auto article = reader.json("article");
                             if (!article) return std::unexpected(article.error());
                             return answer_of(save_article(ctx, *slug, *article));
                           }};
  table["set_article_published"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                      ArgReader reader("set_article_published", args);
                                      auto slug = reader.text("slug");
                                      if (!slug) return std::unexpected(slug.error());
                                      // Read with `boolean`, not `optional_boolean`: unlike
                                      // `countView`, the wanted state is given no default here.
                                      auto published = reader.boolean("published");
                                      if (!published) return std::unexpected(published.error());
                                      // The answer is the article's slug, which may differ from
                                      // the one sent. The caller must use it for later commands.
                                      return answer_of(set_article_published(ctx, *slug, *published));
                                    }};
  table["delete_article"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                               auto slug = ArgReader("delete_article", args).text("slug");
                               if (!slug) return std::unexpected(slug.error());
                               return answer_of(delete_article(ctx, *slug));
                             }};
  // The result may be none after a cancelled dialog, a type `plain` does not accept, hence the
  // separate conversion.
  table["pick_article_image"] = {CommandMode::async, [](AppContext& ctx, const Json&) -> Answer {
                                   return optional_text_answer(pick_article_image(ctx));
                                 }};
  table["set_season_settings"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                    ArgReader reader("set_season_settings", args);
                                    auto season = reader.u32("season");
                                    if (!season) return std::unexpected(season.error());
                                    auto settings = reader.json("settings");
                                    if (!settings) return std::unexpected(settings.error());
                                    return answer_of(set_season_settings(ctx, *season, *settings));
                                  }};
  table["set_season_published"] = {CommandMode::async, [](AppContext& ctx, const Json& args) -> Answer {
                                     ArgReader reader("set_season_published", args);
                                     auto season = reader.u32("season");
                                     if (!season) return std::unexpected(season.error());
                                     // The wanted state is sent rather than a toggle, so repeating
                                     // the command asks for the same state again.
                                     auto published = reader.boolean("published");
                                     if (!published) return std::unexpected(published.error());
                                     return answer_of(set_season_published(ctx, *season, *published));
                                   }};
}

}  // namespace orvelle
