/*
 * Lets staff list drafts and create, save, publish or delete articles through the community
 * service. Each call needs the session's token, builds its request with staff_request and passes
 * it to admin_request; the first error met is returned as it is. Calls that name an article check
 * its slug through article_path before anything else. Articles that come back pass through
 * article_answer, so the page gets them all in the same form.
 */
#include "community/article_edit.hpp"

#include "community/articles.hpp"
#include "community/community_api.hpp"
#include "core/admin_request.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kDraftsPath = "/articles/drafts";

// The body defaults to none, which is what the GET and DELETE calls rely on.
AdminRequest staff_request(const AppContext& ctx, std::string method, std::string path, std::string token,
                           RequestBody body = RequestBody::none()) {
  return AdminRequest{.method = std::move(method),
                      .path = std::move(path),
                      .query = {},
                      .body = std::move(body),
                      .token = std::move(token),
                      .config = ctx.config};
}

// Articles go out and come back with their members sorted, compact, images made absolute.
Json article_answer(const AppContext& ctx, const Json& answer) {
  // Works on a sorted copy, so the image paths are rewritten there and the service's answer stays
  // untouched.
  Json article = sorted_members(answer);
  rewrite_content_image_paths(article, api_base(ctx.config));
  return article;
}

// The slug becomes part of a request path, so no path is built from one that validate_article_slug
// refuses; the path uses the value that check returns.
Result<std::string> article_path(const std::string& slug) {
  auto valid = validate_article_slug(slug);
  if (!valid) return std::unexpected(valid.error());
  return std::string(kArticlePathPrefix) + *valid;
}

}  // namespace

Result<Json> get_article_drafts(AppContext& ctx) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto answer = admin_request(staff_request(ctx, "GET", std::string(kDraftsPath), *token));
  if (!answer) return std::unexpected(answer.error());
  Json drafts = Json::array();
  // An answer that is not an object, or has no "drafts" member, counts as an empty list and not as
  // a failure.
  if (answer->is_object() && answer->contains("drafts")) drafts = (*answer)["drafts"];
  return article_answer(ctx, drafts);
}

Result<Json> create_article(AppContext& ctx, const Json& article) {
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto answer = admin_request(
      staff_request(ctx, "POST", std::string(kArticlesPath), *token, RequestBody::of_json(sorted_members(article))));
  if (!answer) return std::unexpected(answer.error());
  return article_answer(ctx, *answer);
}

Result<Json> save_article(AppContext& ctx, const std::string& slug, const Json& article) {
  // The slug is checked before the session, so a refused slug is reported signed out too.
  auto path = article_path(slug);
  if (!path) return std::unexpected(path.error());
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto answer =
      admin_request(staff_request(ctx, "PUT", *path, *token, RequestBody::of_json(sorted_members(article))));
  if (!answer) return std::unexpected(answer.error());
  return article_answer(ctx, *answer);
}

// Returns the slug to use from now on, since the service may give the article another one when its
// publication changes.
Result<std::string> set_article_published(AppContext& ctx, const std::string& slug, bool published) {
  auto path = article_path(slug);
  if (!path) return std::unexpected(path.error());
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  auto answer = admin_request(staff_request(ctx, "POST", *path + std::string(kPublicationSuffix), *token,
                                            RequestBody::of_json(Json{{"published", published}})));
  if (!answer) return std::unexpected(answer.error());
  // The requested slug stays unless the answer holds a text one: {"slug": "b"} gives "b", while a
  // number, a missing member or an answer that is no object keeps the old slug.
  std::string renamed = slug;
  if (answer->is_object()) {
    auto it = answer->find("slug");
    if (it != answer->end() && it->is_string()) renamed = it->get<std::string>();
  }
  // The slug the service gives goes into the next request paths: it obeys the same rule.
  return validate_article_slug(renamed);
}

Status delete_article(AppContext& ctx, const std::string& slug) {
  auto path = article_path(slug);
  if (!path) return std::unexpected(path.error());
  auto token = ctx.session.require_session();
  if (!token) return std::unexpected(token.error());
  // Only success or failure matters here; the content of the answer is dropped.
  auto answer = admin_request(staff_request(ctx, "DELETE", *path, *token));
  if (!answer) return std::unexpected(answer.error());
  return {};
}

}  // namespace orvelle
