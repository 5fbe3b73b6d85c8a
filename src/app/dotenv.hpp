// The optional .env file: found in the working folder or the nearest parent, applied
// without overriding variables already set, silently ignored when absent or malformed.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvelle {

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The assignments of a .env text up to the first line that does not parse or is not UTF-8.
std::vector<std::pair<std::string, std::string>> parse_dotenv(const std::string& text);

// Finds, reads and applies the file; never reports anything.
void load_dotenv();

}  // namespace orvelle
