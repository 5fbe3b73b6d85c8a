// The game's options file, options.txt, which the game, the player and other launchers write.
#pragma once
#include <cstdint>

namespace orvelle {

// A game's options file holds a few kilobytes, a hundred with the key bindings of many mods:
// forty times that still reads and copies in an instant, and a file that reads on (a log, a
// device) cannot fill the memory or the disk through the launcher.
inline constexpr std::uintmax_t kMaxOptionsFileBytes = std::uintmax_t{4} << 20;

}  // namespace orvelle
