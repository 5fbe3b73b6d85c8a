// The published articles: their listings and one article by its slug.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/feed.hpp"

namespace orvelle {

// The articles' collection and one article's address ("/articles/" + slug).
inline constexpr std::string_view kArticlesPath = "/articles";
inline constexpr std::string_view kArticlePathPrefix = "/articles/";
inline constexpr std::string_view kPublicationSuffix = "/publication";

struct SeasonListingWinner {
  std::string uuid;
  std::optional<std::string> username;
};

struct SeasonListingInfo {
  std::optional<std::string> name;
  std::optional<std::string> color;
  std::optional<SeasonListingWinner> winner;
};

struct ArticleListing {
  std::string slug;
  std::string title;
  std::optional<std::string> date;
  std::optional<std::string> summary;
  std::optional<std::string> image;
  std::optional<std::int32_t> season;
  std::optional<SeasonListingInfo> seasonInfo;
  std::optional<FeedButton> button;
  std::optional<FeedApplications> applications;
  std::optional<std::uint32_t> views;
};

// The answer {"articles": [...]}.
Decoded<std::vector<ArticleListing>> decode_articles_response(const Json& value);
Json article_listing_json(const ArticleListing& listing);

Result<Json> get_articles(AppContext& ctx);
// countView none counts the reading as a view.
Result<Json> get_article(AppContext& ctx, const std::string& slug, std::optional<bool> count_view);

}  // namespace orvelle
