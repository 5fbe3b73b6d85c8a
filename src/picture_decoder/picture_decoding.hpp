// The decoding of one community picture, as the decoding process runs it: the file's
// structure checked, its (first) picture decoded at about the drawn size, scaled to cover the
// box and encoded again.
#pragma once
#include <string_view>

#include "community/picture_scaling.hpp"

namespace orvelle {

// Loads the decoders of every kind the page shows; after this, decoding opens no file.
void load_picture_decoders();

ScaledResult decode_picture(std::string_view file, PictureBox box);

}  // namespace orvelle
