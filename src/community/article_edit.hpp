// The staff's article tools: drafts, creation, saving, publication and deletion, each one
// request through the staff request helper. Articles travel as opaque JSON values.
#pragma once
#include <string>

#include "core/app_context.hpp"
#include "core/json.hpp"

namespace orvelle {

Result<Json> get_article_drafts(AppContext& ctx);
Result<Json> create_article(AppContext& ctx, const Json& article);
Result<Json> save_article(AppContext& ctx, const std::string& slug, const Json& article);
// The article's slug after the change: publishing may rename it.
Result<std::string> set_article_published(AppContext& ctx, const std::string& slug, bool published);
Status delete_article(AppContext& ctx, const std::string& slug);

}  // namespace orvelle
