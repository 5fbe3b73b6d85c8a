// The modpack envelope, its signature check and the document's entries, as a fetch sees them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modpack/modpack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The demo key of the fake world, so seeds signed with it reach the document.
  auto checked = orvelle::verify_modpack_envelope_with_key(text, "DXVQdU4IAKXSN+71gmA1dmubPloVhoqUCrKJlYeI47A=");
  if (checked) (void)orvelle::check_modpack_entries(*checked);
  // The document reader alone, as if the signature had matched.
  if (auto pack = orvelle::parse_modpack(text)) (void)orvelle::check_modpack_entries(*pack);
  return 0;
}
