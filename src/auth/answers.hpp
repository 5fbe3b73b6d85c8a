// Reading the JSON answers of the sign-in services without ever quoting them: answers
// carry tokens, so a decoding error says what was wrong, never what was read.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace orvelle {

// One JSON object (strict: no duplicate keys, nothing after it).
std::expected<Json, std::string> decode_answer_object(std::string_view body);

// A JSON parser's message without the excerpt of the input it quotes.
std::string without_quoted_input(std::string message);

}  // namespace orvelle
