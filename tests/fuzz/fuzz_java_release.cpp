// A Java runtime's release file on any bytes: the major version it names, if any, is a
// plain number, and reading it never goes past the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/argument_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelle;
  auto major = java_release_major(std::string_view(reinterpret_cast<const char*>(data), size));
  if (major && (*major < 0 || *major > 999999)) std::abort();
  return 0;
}
