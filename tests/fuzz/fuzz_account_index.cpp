// accounts/index.json as the launcher reads it: an index read back from its own writing is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/accounts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = orvelle::parse_account_index(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!index) return 0;
  auto again = orvelle::parse_account_index(orvelle::account_index_text(*index));
  if (!again || *again != *index) std::abort();
  return 0;
}
