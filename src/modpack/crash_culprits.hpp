// Which enabled personal mods a crash output mentions: their declared ids searched in the
// lines that look like an error report.
#pragma once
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

bool is_crash_line(std::string_view line);
// Blocking: lists the folder and opens the jars. Never fails.
std::vector<CrashedMod> find_crash_culprits(const std::filesystem::path& folder, std::string_view crash_text);
// The same over the game's output file `output` read as UTF-8 (invalid sequences replaced),
// piece by piece: the output may be gigabytes.
std::vector<CrashedMod> find_crash_culprits_in_file(const std::filesystem::path& folder,
                                                    const std::filesystem::path& output);
// The "personal-mods-crash" payload: [{"file", "name"}].
Json crashed_mods_json(const std::vector<CrashedMod>& mods);

}  // namespace orvelle
