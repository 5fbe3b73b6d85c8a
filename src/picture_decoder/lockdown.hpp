// The decoding process's confinement: bounded resources from its start, then, once its
// decoders are loaded, no system call beyond what decoding bytes in memory needs.
#pragma once
#include <expected>
#include <string>

namespace orvelle {

// Above what the largest picture within the bounds needs (a 50-megapixel PNG with
// transparency: 318 MB), far below a player's free memory.
inline constexpr unsigned long long kDecoderMemoryBytes = 512ull << 20;
// A 50-megapixel PNG brought to the largest box takes about 10 s on a loaded machine.
inline constexpr unsigned kDecoderCpuSeconds = 20;

// Memory, CPU time, no core dump, no file written, no new privileges.
std::expected<void, std::string> limit_resources();

// From here on: reading its input, writing its answer, memory and the process's own end.
// Opening a file or a socket fails (EACCES), anything else outside the list ends the process.
std::expected<void, std::string> forbid_system_access();

}  // namespace orvelle
