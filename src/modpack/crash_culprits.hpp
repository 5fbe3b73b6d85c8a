// Which enabled personal mods a crash output mentions: their declared ids searched in the
// lines that look like an error report.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace orvelle {

struct CrashedMod {
  std::string name;
  std::string file;

  bool operator==(const CrashedMod&) const = default;
};

inline constexpr std::size_t kMinCitedIdBytes = 3;
// A crash report stands at the end of the output: only the lines within its last 8 MiB are
// searched, far more than a report with its stack traces, so a crash is told in moments however
// long the game ran.
inline constexpr std::uint64_t kCrashSearchBytes = std::uint64_t{8} << 20;

bool is_crash_line(std::string_view line);
// Blocking: lists the folder and opens the jars. Never fails.
std::vector<CrashedMod> find_crash_culprits(const std::filesystem::path& folder, std::string_view crash_text);
// The same over the lines of the game's output file `output` within its last kCrashSearchBytes,
// read as UTF-8 (invalid sequences replaced) piece by piece: the output may be gigabytes.
std::vector<CrashedMod> find_crash_culprits_in_file(const std::filesystem::path& folder,
                                                    const std::filesystem::path& output);
// The "personal-mods-crash" payload: [{"file", "name"}].
Json crashed_mods_json(const std::vector<CrashedMod>& mods);

}  // namespace orvelle
