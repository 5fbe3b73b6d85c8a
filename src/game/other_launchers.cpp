/*
 * Looks under the home folder for other launchers and picks one thing to import from each. The
 * plain Minecraft folder comes first and is offered whole; Lunar Client follows, with a profile
 * chosen by version number; the table of instance folders comes last, with the most recently
 * modified options file. A launcher that yields nothing is simply absent from the result, and file
 * system errors are treated the same way, so the scan has no failure of its own to report.
 */
#include "game/other_launchers.hpp"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <tuple>

#include "core/launcher_log.hpp"
#include "core/text.hpp"

namespace orvelle {
namespace {

struct InstanceRow {
  std::string_view id;
  std::string_view label;
  std::string_view folder;  // under the home folder
};

// In scan order; for each id the first row that yields a source wins.
constexpr InstanceRow kInstanceRows[] = {
    {"prism", "Prism Launcher", ".local/share/PrismLauncher/instances"},
    {"multimc", "MultiMC", ".local/share/multimc/instances"},
    {"modrinth", "Modrinth", ".local/share/ModrinthApp/profiles"},
    {"modrinth", "Modrinth", ".local/share/com.modrinth.theseus/profiles"},
    {"atlauncher", "ATLauncher", ".local/share/ATLauncher/instances"},
    {"gdlauncher", "GDLauncher", ".local/share/gdlauncher_carbon/data/instances"},
    {"curseforge", "CurseForge", "curseforge/minecraft/Instances"},
    {"curseforge", "CurseForge", "Documents/curseforge/minecraft/Instances"},
    {"modrinth", "Modrinth", ".config/ModrinthApp/profiles"},
};
constexpr std::string_view kMinecraftFolder = ".minecraft";
constexpr std::string_view kLunarProfiles = ".lunarclient/profiles";
constexpr std::string_view kOptionsFile = "options.txt";
constexpr std::string_view kInstanceCandidates[] = {"options.txt", ".minecraft/options.txt", "minecraft/options.txt"};

// With the error code overload a missing or unreadable path answers false instead of throwing;
// is_plain_file relies on the same.
bool is_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

// Entries of a folder in listing order; none when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    // An error part-way keeps the entries already read rather than giving up the folder.
    if (error) break;
    entries.push_back(it->path());
  }
  return entries;
}

bool is_prefix_of(const std::vector<std::uint32_t>& candidate, const std::vector<std::uint32_t>& target) {
  // The size test must come first: std::equal reads as many target parts as the candidate has, and
  // would run past the end of a shorter target.
  return candidate.size() <= target.size() && std::equal(candidate.begin(), candidate.end(), target.begin());
}

std::optional<ImportSource> lunar_source(const std::filesystem::path& home, const std::optional<std::string>& target) {
  auto entries = list_folder(home / kLunarProfiles);
  if (!entries) return std::nullopt;
  struct Candidate {
    std::string name;
    std::vector<std::uint32_t> version;
    std::filesystem::path options;
  };
  std::vector<Candidate> candidates;
  for (const auto& entry : *entries) {
    std::string name = entry.filename().string();
    auto options = entry / kOptionsFile;
    // The name ends up in the label shown for the source, so one that is not UTF-8 is passed over
    // along with profiles that have no options file.
    if (!is_valid_utf8(name) || !is_plain_file(options)) continue;
    if (auto version = parse_dotted_version(name)) candidates.push_back({name, *version, options});
  }
  if (candidates.empty()) return std::nullopt;

  // Points into candidates, which must not grow from here on.
  const Candidate* winner = nullptr;
  auto wanted = target ? parse_dotted_version(*target) : std::nullopt;
  if (wanted) {
    // The longest version that is a prefix of the target wins. For 1.21.1, a profile 1.21 beats a
    // profile 1, while 1.20 does not match at all. On equal length the one listed later is kept.
    for (const auto& candidate : candidates)
      if (is_prefix_of(candidate.version, *wanted) && (!winner || candidate.version.size() >= winner->version.size()))
        winner = &candidate;
  }
  // Without a usable target, or with no profile that matches it, the highest version is taken.
  // Parts compare as numbers, so 1.21 ranks above 1.8.
  if (!winner) {
    // Lexicographic comparison: on a common prefix the longer version is greater.
    for (const auto& candidate : candidates)
      if (!winner || !(candidate.version < winner->version)) winner = &candidate;
  }
  return ImportSource{"lunar", "Lunar Client (" + winner->name + ")", winner->options, false};
}

std::optional<std::filesystem::path> latest_instance_options(const std::filesystem::path& folder) {
  auto entries = list_folder(folder);
  if (!entries) return std::nullopt;
  std::optional<std::filesystem::path> best;
  std::tuple<long long, long long> best_time{};
  for (const auto& instance : *entries) {
    // All three places are tried in each instance, and each file found competes on its time; the
    // first hit does not end the search.
    for (auto relative : kInstanceCandidates) {
      auto candidate = instance / relative;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) != 0) continue;
      std::tuple<long long, long long> time{info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
      // Seconds compare first and nanoseconds settle a tie: (100, 9) beats (100, 5). At equal
      // times the file seen later replaces the earlier one.
      if (!best || time >= best_time) {
        best = candidate;
        best_time = time;
      }
    }
  }
  return best;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parse_dotted_version(std::string_view text) {
  std::vector<std::uint32_t> parts;
  for (;;) {
    auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // std::from_chars refuses a leading plus sign, so one is removed here; a second one still
    // makes the part invalid.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Parsing stops quietly at the first character that is not a digit, so the end is checked too:
    // "21-rc" would otherwise pass as 21. A part too large for 32 bits comes back as an error and
    // refuses the whole version.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<std::filesystem::path> home_folder() {
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(variable)) return std::filesystem::path(value);
  }
  return std::nullopt;
}

std::vector<ImportSource> detect_settings_sources(const std::optional<std::filesystem::path>& home,
                                                  const std::optional<std::string>& target) {
  std::vector<ImportSource> sources;
  if (!home) return sources;
  if (auto folder = *home / kMinecraftFolder; is_folder(folder))
    sources.push_back(ImportSource{"minecraft", "Minecraft", folder, true});
  if (auto lunar = lunar_source(*home, target)) sources.push_back(std::move(*lunar));
  for (const auto& row : kInstanceRows) {
    // Several rows share an id because a launcher may keep its instances in different places. A
    // row without an options file adds nothing, which leaves the next row of that id its chance.
    bool taken = std::any_of(sources.begin(), sources.end(), [&](const ImportSource& s) { return s.id == row.id; });
    if (taken) continue;
    if (auto options = latest_instance_options(*home / row.folder))
      sources.push_back(ImportSource{std::string(row.id), std::string(row.label), *options, false});
  }
  return sources;
}

}  // namespace orvelle
