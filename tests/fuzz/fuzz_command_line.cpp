// The player's JVM options and version templates with placeholders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto arguments = orvelle::split_jvm_args(text);
  std::size_t total = 0;
  for (const auto& argument : arguments) total += argument.size();
  if (total > text.size()) __builtin_trap();
  orvelle::Placeholders table{{"auth_player_name", "Alice"}, {"clientid", ""}};
  orvelle::substitute_placeholders(text, table);
  orvelle::drop_empty_options(std::move(arguments));
  return 0;
}
