#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/temp_dir.hpp"
#include "updater/archive_checks.hpp"

// The installation's path through an archive: listing, unpacking from memory, and the
// check of the unpacked tree (links resolved beneath it).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto top = orvelle::check_archive_listing_bytes(bytes);
  if (!top) return 0;
  orvelle::testkit::TempDir dir;
  if (orvelle::extract_archive_bytes(bytes, dir.path()))
    (void)orvelle::check_staged_tree(dir.path() / *top);
  return 0;
}
