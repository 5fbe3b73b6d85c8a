// The game's options.txt as the resource-pack activation rewrites it, and installed.json.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/install.hpp"
#include "install/resource_pack.hpp"
#include "kit/options_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // One pass gives a file that the next pass leaves as it is.
  std::string once = enable_resource_pack_in_options(text);
  if (enable_resource_pack_in_options(once) != once) std::abort();
  // Wherever the plain rule's own result holds, the rewrite is exactly that result, quoted
  // names kept whole.
  if (auto bound = testkit::bound_activation(text); bound && once != *bound) std::abort();
  (void)parse_installed(text);
  return 0;
}
