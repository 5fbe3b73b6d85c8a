// Each target's entry point, renamed, runs inside this one. After every input the launcher's
// log is emptied: records kept from one input to the next look like a leak to libFuzzer, which
// then scans the whole heap after each input (a target whose inputs are refused with a logged
// detail ran ten times slower).
#include <cstddef>
#include <cstdint>

#include "core/launcher_log.hpp"

extern "C" int orvelle_fuzz_one_input(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int result = orvelle_fuzz_one_input(data, size);
  orvelle::clear_log_buffer();
  return result;
}
