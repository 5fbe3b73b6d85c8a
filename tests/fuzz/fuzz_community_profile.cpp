// Profile and latest-winner answers: strict JSON, then the records with their defaults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "community/profile.hpp"
#include "community/winners.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = orvelle::parse_api_answer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  // Both decoders get the same parsed answer, and a refusal by the first does not keep the second
  // from running.
  if (auto profile = orvelle::decode_orvelle_profile(*answer)) (void)orvelle::orvelle_profile_json(*profile).dump();
  if (auto winners = orvelle::decode_latest_winners_response(*answer)) {
    // Writing the record back also exercises serialization, where nlohmann's dump throws on
    // strings that are not valid UTF-8.
    for (const auto& winner : *winners) (void)orvelle::season_winner_json(winner).dump();
  }
  return 0;
}
