// The feed answer as the launcher reads it: strict JSON, then the feed records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "community/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = orvelle::parse_api_answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  auto items = orvelle::decode_feed_response(*answer);
  if (!items) return 0;
  for (const auto& item : *items) (void)orvelle::feed_item_json(item).dump();
  return 0;
}
