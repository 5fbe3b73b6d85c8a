// The player's JVM options and version templates with placeholders; the final pass, and the
// argument file that carries the result (one line per argument, whatever its bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <algorithm>

#include "game/argument_file.hpp"
#include "game/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto arguments = orvelle::split_jvm_args(text);
  std::size_t total = 0;
  for (const auto& argument : arguments) total += argument.size();
  if (total > text.size()) __builtin_trap();
  orvelle::Placeholders table{{"auth_player_name", "Alice"}, {"clientid", ""}};
  orvelle::substitute_placeholders(text, table);
  std::size_t mark = size % (arguments.size() + 1);
  auto kept = orvelle::drop_empty_options(std::move(arguments), &mark);
  if (mark > kept.size()) __builtin_trap();
  auto file = orvelle::java_argument_file_text(kept);
  if (static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) != kept.size() ||
      file.find('\r') != std::string::npos)
    __builtin_trap();
  return 0;
}
