// The line filter applied to every configuration file a staff member takes over from
// their own game: the audio device lines are personal to their machine.
#pragma once
#include <string>
#include <string_view>

namespace orvelle {

// Drops every line whose key (the text before the first "=" or ":", trimmed, any case) is
// exactly "speaker" or "microphone"; every other line is kept as it is, terminator included.
std::string drop_speaker_microphone_lines(std::string_view text);

}  // namespace orvelle
