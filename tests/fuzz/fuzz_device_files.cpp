// device.json and device.pk8 as found on disk: the input is split at its first NUL byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/device.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('\0');
  std::string_view meta = input.substr(0, split);
  std::string_view key = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (auto identity = orvelle::decode_device_files(meta, key, "device.pk8")) {
    if (identity->key_id.size() != 16 || identity->public_key.size() != 44) __builtin_trap();
  }
  return 0;
}
