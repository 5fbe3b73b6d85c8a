// The optional .env file: found in the working folder or the nearest parent, read only when
// no other account can have written it, and only for the launcher's own keys. Its values stay
// in the launcher's configuration: nothing of it enters the environment of the programs the
// launcher starts.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle {

using DotenvValues = std::map<std::string, std::string, std::less<>>;

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// The assignments of a .env text up to the first line that does not parse or is not UTF-8.
std::vector<std::pair<std::string, std::string>> parse_dotenv(const std::string& text);

// MICROSOFT_CLIENT_ID, MICROSOFT_REDIRECT_PORT, ORVELLE_API_URL, and ORVELLE_TEST_* in a
// test-hooks build.
bool is_launcher_key(std::string_view name);

// Why the file cannot be trusted (a French sentence naming the file or folder at fault), none
// when it and every folder above it belong to `player` or root and no one else may write them.
std::optional<std::string> untrusted_dotenv(const std::filesystem::path& file, uid_t player);

// Finds and reads the file from the working folder. A file that cannot be trusted is skipped
// with one line on stderr, as are the keys that are not the launcher's; nothing else is said.
DotenvValues load_dotenv();

}  // namespace orvelle
