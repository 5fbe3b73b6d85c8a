// Article answers: the listings' records (no key twice), and one article, a generic answer
// where the last of a repeated key wins, with its pictures made absolute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "community/articles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto record = orvelle::parse_api_answer(body);
  auto answer = orvelle::parse_generic_api_answer(body);
  // What the strict reading accepts, the generic one reads the same.
  if (record && (!answer || *answer != *record)) std::abort();
  if (!answer) return 0;
  if (record) {
    if (auto listings = orvelle::decode_articles_response(*record))
      for (const auto& listing : *listings) (void)orvelle::article_listing_json(listing).dump();
  }
  orvelle::rewrite_content_image_paths(*answer, "https://api.example");
  (void)answer->dump();
  return 0;
}
