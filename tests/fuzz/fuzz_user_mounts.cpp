#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/user_mounts.hpp"

// The input is the mount table, a NUL, then libmount's table of user-space options.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cut = text.find('\0');
  auto mountinfo = text.substr(0, cut);
  auto utab = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  (void)orvelle::mounted_for_a_user(mountinfo, utab, "/media/joueur/CLE/Orvelle");
  (void)orvelle::mounted_for_a_user(mountinfo, utab, "/");
  return 0;
}
