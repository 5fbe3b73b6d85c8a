#pragma once
#include <string>
#include <string_view>

namespace orvelle::shell {

// Whether an address belongs to the page's own origin (scheme and host, exactly).
bool is_page_address(std::string_view uri, std::string_view origin);

// The path an address of the app scheme asks for ("/" gives "/index.html"), or empty when
// the address names another host. Query and fragment are dropped.
std::string embedded_path_of(std::string_view uri, std::string_view origin);

}  // namespace orvelle::shell
