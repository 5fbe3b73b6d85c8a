/*
 * Feeds the same bytes to the journal and marker decoders, passing a decoded transaction on to
 * own_journal_paths; only a crash fails.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/recovery.hpp"
#include "updater/txn_journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto txn = orvelle::decode_txn(text)) (void)orvelle::own_journal_paths(*txn, "/tmp/updater");
  (void)orvelle::decode_marker(text);
  return 0;
}
