/*
 * Parses a sign-in answer strictly and accepts only a JSON object; a parser error is shortened
 * before it is returned.
 */
#include "auth/answers.hpp"

#include "core/json_record.hpp"

namespace orvelle {

std::string without_quoted_input(std::string message) {
  // Without the marker the message is returned whole.
  if (auto cut = message.find("; last read:"); cut != std::string::npos) message.resize(cut);
  return message;
}

std::expected<Json, std::string> decode_answer_object(std::string_view body) {
  auto doc = parse_json_strict(body);
  if (!doc) return std::unexpected(without_quoted_input(doc.error()));
  if (!doc->is_object()) return std::unexpected(json_detail::type_mismatch("an object", *doc));
  return std::move(*doc);
}

}  // namespace orvelle
