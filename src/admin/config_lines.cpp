#include "admin/config_lines.hpp"

#include "core/text.hpp"

namespace orvelle {
namespace {

constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // lower-cases to "k"

// Lower-cased as far as the two keys can tell: only ASCII letters and the Kelvin sign
// lower-case to letters of "speaker" and "microphone".
std::string folded(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key.substr(i).starts_with(kKelvinSign)) {
      out.push_back('k');
      i += kKelvinSign.size() - 1;
    } else {
      char c = key[i];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

bool is_audio_device_line(std::string_view line) {
  std::string key = folded(trim_unicode(line.substr(0, line.find_first_of("=:"))));
  return key == "speaker" || key == "microphone";
}

}  // namespace

std::string drop_speaker_microphone_lines(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t take = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(0, take);
    if (!is_audio_device_line(line)) kept += line;
    text.remove_prefix(take);
  }
  return kept;
}

}  // namespace orvelle
