/*
 * Fetches the news feed and turns it into JSON for the caller. get_feed sends the request,
 * decode_feed_response reads each entry of "items" into a FeedItem, and the feed_*_json functions
 * write those records back out once picture addresses have been completed. Passing through typed
 * records means that only the fields named here reach the answer. Nothing is kept between calls.
 */
#include "community/feed.hpp"

#include "core/json_record.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kFeedPath = "/feed";

// The braces fill FeedItem by position, so the reads must stay in the order of its fields.
// Swapping two of the same type, such as text and image, would still compile and mix up their
// contents.
Decoded<FeedItem> decode_feed_item(const Json& value) {
  RecordReader r(value, "struct FeedItem");
  FeedItem item{r.required<std::string>("id"),
                r.required<std::string>("type"),
                r.required<std::string>("title"),
                r.optional<std::string>("text"),
                r.optional<std::string>("image"),
                r.record("button", decode_feed_button),
                r.record("applications", decode_feed_applications),
                r.optional<std::string>("article")};
  return r.finish(std::move(item));
}

}  // namespace

Decoded<FeedButton> decode_feed_button(const Json& value) {
  RecordReader r(value, "struct FeedButton");
  FeedButton button{r.required<std::string>("label"), r.required<std::string>("url")};
  return r.finish(std::move(button));
}

Decoded<FeedApplications> decode_feed_applications(const Json& value) {
  RecordReader r(value, "struct FeedApplications");
  FeedApplications applications{r.required<bool>("open"), r.optional<std::string>("deadline")};
  return r.finish(std::move(applications));
}

Decoded<std::vector<FeedItem>> decode_feed_response(const Json& value) {
  return list_answer(value, "struct FeedResponse", "items", decode_feed_item);
}

Json feed_button_json(const std::optional<FeedButton>& button) {
  // An absent button is written as null rather than left out, so the key is there in either case.
  if (!button) return nullptr;
  return Json{{"label", button->label}, {"url", button->url}};
}

Json feed_applications_json(const std::optional<FeedApplications>& applications) {
  if (!applications) return nullptr;
  return Json{{"open", applications->open}, {"deadline", or_null(applications->deadline)}};
}

// Each item gets the same eight keys whatever it holds, with null for an absent optional.
Json feed_item_json(const FeedItem& item) {
  Json json = Json::object();
  json["id"] = item.id;
  json["type"] = item.type;
  json["title"] = item.title;
  json["text"] = or_null(item.text);
  json["image"] = or_null(item.image);
  json["button"] = feed_button_json(item.button);
  json["applications"] = feed_applications_json(item.applications);
  json["article"] = or_null(item.article);
  return json;
}

Result<Json> get_feed(const AppContext& ctx) {
  auto base = api_base(ctx.config);
  // No token is set on this request, so get_feed needs no session.
  auto items = api_request_as<std::vector<FeedItem>>(ctx.config, {.path = std::string(kFeedPath), .bound = kFeedAnswer},
                                                     decode_feed_response);
  if (!items) return std::unexpected(items.error());
  Json answer = Json::array();
  // The reference is not const because the picture address is completed in place, before the item
  // is written. The base is put in front as plain text with no separator added; an item without a
  // picture keeps its null.
  for (auto& item : *items) {
    // Feed pictures are always relative to the API, whatever they hold.
    if (item.image) item.image = base + *item.image;
    answer.push_back(feed_item_json(item));
  }
  return answer;
}

}  // namespace orvelle
