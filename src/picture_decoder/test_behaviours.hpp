// In builds with test hooks only: inputs that make the decoding process misbehave on purpose
// (die, overrun its time or memory, try to reach outside), so that tests see what the
// launcher does of it. Elsewhere this does nothing.
#pragma once
#include <string_view>

namespace orvelle {

void act_on_test_input(std::string_view file);

}  // namespace orvelle
