// The speaker and microphone line filter of the configuration take-over on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "admin/config_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto kept = orvelle::drop_speaker_microphone_lines(text);
  // Lines are only ever dropped whole: what is kept is never longer.
  if (kept.size() > text.size()) __builtin_trap();
  return 0;
}
