// The community's news feed, read without a token.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "community/community_api.hpp"
#include "core/app_context.hpp"

namespace orvelle {

struct FeedButton {
  std::string label;
  std::string url;
};

// The deadline stays the text that was received; nothing here parses it as a date.
struct FeedApplications {
  bool open = false;
  std::optional<std::string> deadline;
};

// decode_feed_item fills this by position: a field moved or inserted here must move there too.
struct FeedItem {
  std::string id;
  std::string type;
  std::string title;
  std::optional<std::string> text;
  // As received after decoding; get_feed puts the API base in front before writing it out.
  std::optional<std::string> image;
  std::optional<FeedButton> button;
  std::optional<FeedApplications> applications;
  std::optional<std::string> article;
};

Decoded<FeedButton> decode_feed_button(const Json& value);
Decoded<FeedApplications> decode_feed_applications(const Json& value);
// The answer {"items": [...]}.
Decoded<std::vector<FeedItem>> decode_feed_response(const Json& value);

// An empty optional gives JSON null.
Json feed_button_json(const std::optional<FeedButton>& button);
Json feed_applications_json(const std::optional<FeedApplications>& applications);
Json feed_item_json(const FeedItem& item);

Result<Json> get_feed(const AppContext& ctx);

}  // namespace orvelle
