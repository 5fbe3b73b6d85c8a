// settings.json as the launcher reads it: settings read back from their own writing are the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_record.hpp"
#include "core/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = orvelle::parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!settings) return 0;
  auto again = orvelle::parse_settings(orvelle::write_json_pretty(orvelle::settings_json(*settings)));
  if (!again || *again != *settings) std::abort();
  return 0;
}
