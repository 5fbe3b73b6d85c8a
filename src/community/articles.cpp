/*
 * Fetches the published articles in two ways. The listings are decoded into records, given full
 * image addresses and written back as JSON, so a malformed listing is refused and undeclared
 * members are dropped. A single article stays generic JSON, and only its image paths are changed.
 * Both requests carry the session token when there is one.
 */
#include "community/articles.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kNotCountedQuery = "?view=0";

Decoded<SeasonListingWinner> decode_winner(const Json& value) {
  RecordReader r(value, "struct SeasonListingWinner");
  SeasonListingWinner winner{r.required<std::string>("uuid"), r.optional<std::string>("username")};
  return r.finish(std::move(winner));
}

Decoded<SeasonListingInfo> decode_season_info(const Json& value) {
  RecordReader r(value, "struct SeasonListingInfo");
  SeasonListingInfo info{r.optional<std::string>("name"), r.optional<std::string>("color"),
                         r.record("winner", decode_winner)};
  return r.finish(std::move(info));
}

// The initialisers match the struct's members by position, so the two orders must stay the same.
// Only `slug` and `title` are required.
Decoded<ArticleListing> decode_listing(const Json& value) {
  RecordReader r(value, "struct ArticleListing");
  ArticleListing listing{r.required<std::string>("slug"),
                         r.required<std::string>("title"),
                         r.optional<std::string>("date"),
                         r.optional<std::string>("summary"),
                         r.optional<std::string>("image"),
                         r.optional<std::int32_t>("season"),
                         r.record("seasonInfo", decode_season_info),
                         r.record("button", decode_feed_button),
                         r.record("applications", decode_feed_applications),
                         r.optional<std::uint32_t>("views")};
  return r.finish(std::move(listing));
}

Json season_info_json(const std::optional<SeasonListingInfo>& info) {
  // None becomes JSON null, as does a missing winner below, so the keys themselves stay present.
  if (!info) return nullptr;
  Json winner = nullptr;
  if (info->winner) winner = Json{{"uuid", info->winner->uuid}, {"username", or_null(info->winner->username)}};
  return Json{{"name", or_null(info->name)}, {"color", or_null(info->color)}, {"winner", std::move(winner)}};
}

}  // namespace

// One refused listing refuses the whole list. A refusal in the third article's winner gains its
// path on the way up: in `winner` in `seasonInfo` in `articles`[2].
Decoded<std::vector<ArticleListing>> decode_articles_response(const Json& value) {
  return list_answer(value, "struct ArticlesResponse", "articles", decode_listing);
}

// All ten keys are written even when the listing has no value for them.
Json article_listing_json(const ArticleListing& listing) {
  Json json = Json::object();
  json["slug"] = listing.slug;
  json["title"] = listing.title;
  json["date"] = or_null(listing.date);
  json["summary"] = or_null(listing.summary);
  json["image"] = or_null(listing.image);
  json["season"] = or_null(listing.season);
  json["seasonInfo"] = season_info_json(listing.seasonInfo);
  json["button"] = feed_button_json(listing.button);
  json["applications"] = feed_applications_json(listing.applications);
  json["views"] = or_null(listing.views);
  return json;
}

Result<Json> get_articles(AppContext& ctx) {
  auto token = ctx.session.session_token();
  auto base = api_base(ctx.config);
  auto listings = api_request_as<std::vector<ArticleListing>>(
      ctx.config, {.path = std::string(kArticlesPath), .token = token, .bound = kArticleListAnswer},
      decode_articles_response);
  if (!listings) return std::unexpected(listings.error());
  Json answer = Json::array();
  for (auto& listing : *listings) {
    // Expects a path beginning with "/", since `base` has lost its trailing slashes.
    if (listing.image) listing.image = base + *listing.image;
    answer.push_back(article_listing_json(listing));
  }
  return answer;
}

Result<Json> get_article(AppContext& ctx, const std::string& slug, std::optional<bool> count_view) {
  auto token = ctx.session.session_token();
  // The path is appended to the base unescaped, so a slug holding "/" or "?" would change the
  // address. It is refused before the path is built.
  auto valid = validate_article_slug(slug);
  if (!valid) return std::unexpected(valid.error());
  auto base = api_base(ctx.config);
  std::string path = std::string(kArticlePathPrefix) + slug;
  // None and true leave the path bare; only false adds the query, as in
  // "/articles/ma-page?view=0".
  if (!count_view.value_or(true)) path += kNotCountedQuery;
  auto article = api_request(ctx.config, {.path = std::move(path), .token = token, .bound = kArticleAnswer});
  if (!article) return std::unexpected(article.error());
  rewrite_content_image_paths(*article, base);
  return std::move(*article);
}

}  // namespace orvelle
