// The strict JSON reader, both duplicate-key rules: what it accepts writes back to a text
// it reads again as the same document, and is the document nlohmann's own parser builds
// (members in first-seen order, the last value of a repeated key).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool last_wins : {false, true}) {
    auto doc = orvelle::parse_json_strict(text, {.last_duplicate_wins = last_wins});
    if (!doc) continue;
    auto again = orvelle::parse_json_strict(orvelle::write_json_compact(*doc));
    if (!again || *again != *doc) std::abort();
    if (orvelle::Json::parse(text, nullptr, false) != *doc) std::abort();
    (void)orvelle::write_json_pretty(*doc);
  }
  return 0;
}
