// The deep-link payload check: what it accepts is a list of absolute addresses without blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/deep_links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto urls = orvelle::deep_link_urls(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!urls) return 0;
  for (const auto& url : *urls)
    if (url.find(':') == std::string_view::npos || url.find(' ') != std::string_view::npos) std::abort();
  return 0;
}
