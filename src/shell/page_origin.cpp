/*
 * Compares addresses as plain text, without decoding or normalising them.
 */
#include "shell/page_origin.hpp"

namespace orvelle::shell {

bool is_page_address(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string embedded_path_of(std::string_view uri, std::string_view origin) {
  if (!is_page_address(uri, origin)) return {};
  std::string_view rest = uri.substr(origin.size());
  // Without "?" or "#" the search gives npos, which keeps everything.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return "/index.html";
  return std::string(rest);
}

}  // namespace orvelle::shell
