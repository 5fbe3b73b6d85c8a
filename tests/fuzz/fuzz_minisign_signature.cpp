/*
 * Any text is parsed as a minisign public key, then as a signature, which is verified under its
 * own key id.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvelle::parse_minisign_public_key(text);
  if (auto sig = orvelle::parse_minisign_signature(text))
    (void)orvelle::minisign_verify({sig->key_id, std::string(32, '\0')}, *sig, "data");
  return 0;
}
