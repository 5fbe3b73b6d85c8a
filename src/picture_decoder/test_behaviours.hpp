// In builds with test hooks only: inputs that make the decoding process misbehave on purpose
// (die, overrun its time or memory, try to reach outside), so that tests see what the
// launcher does of it, and the process's peak memory told to the launcher for the benches.
// Elsewhere this does nothing.
#pragma once
#include <string>
#include <string_view>

namespace orvelle {

void act_on_test_input(std::string_view file);

// Opens what tells the peak, while files can still be opened.
void prepare_peak_report();
// "H <KiB>\n": the largest resident size of this program so far (the kernel's own figure for
// a child also counts its parent's memory from before the program started); elsewhere "".
std::string peak_report();

}  // namespace orvelle
