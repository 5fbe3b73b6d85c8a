#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/user_mounts.hpp"

// The input is the mount table, then libmount's table of user-space options, the fstab and
// the fdinfo entry of the folder held, each after a NUL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  for (auto& part : parts) {
    auto cut = rest.find('\0');
    part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  orvelle::MountTexts tables{parts[0], parts[1], parts[2]};
  if (auto id = orvelle::mount_id_of(parts[3])) (void)orvelle::mounted_for_a_user(tables, *id);
  (void)orvelle::mounted_for_a_user(tables, "21");
  return 0;
}
