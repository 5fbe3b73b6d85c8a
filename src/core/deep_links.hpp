// Links of the "orvelle" scheme handed over by the system: they only bring the window back.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

class MainWindow;

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The payload of "deep-link://new-url" as its list of absolute addresses, or none when it
// is not a JSON array of such texts.
std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload);

// The listener the setup hook installs: un-minimises, shows and focuses the window when the
// payload is a list of addresses; does nothing otherwise.
void on_deep_link(MainWindow* window, std::string_view payload);

}  // namespace orvelle
