// Photos made at test time, of any size, as a phone or a camera would give them: a gradient
// under fine noise, so that they weigh what photos weigh instead of compressing to nothing.
#pragma once
#include <string>

namespace orvelle::testkit {

// `type`: "jpeg" or "png"; `alpha` (PNG only) adds a transparency channel. The same seed
// gives the same photo; another seed another.
std::string noisy_photo(int width, int height, unsigned seed, const char* type = "jpeg", bool alpha = false);

}  // namespace orvelle::testkit
