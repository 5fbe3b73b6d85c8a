// Article answers: the listings' records, and one article with its pictures made absolute.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "community/articles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = orvelle::parse_api_answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  if (auto listings = orvelle::decode_articles_response(*answer)) {
    for (const auto& listing : *listings) (void)orvelle::article_listing_json(listing).dump();
  }
  orvelle::rewrite_content_image_paths(*answer, "https://api.example");
  (void)answer->dump();
  return 0;
}
