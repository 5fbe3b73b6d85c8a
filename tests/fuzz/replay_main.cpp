// Replays the fuzz targets' seed corpora inside the sanitized test build: a regression run
// of every target on its seeds without the clang build that a search needs (scripts/fuzz).
// Each target's entry point is renamed at compile time; the table below is generated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_replay_table.hpp"

namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: fuzz-replay TARGET CORPUS_FOLDER\n", stderr);
    return 2;
  }
  std::string_view name = argv[1];
  const FuzzTarget* target = nullptr;
  for (const auto& candidate : kFuzzTargets)
    if (candidate.name == name) target = &candidate;
  if (!target) {
    std::fprintf(stderr, "fuzz-replay: no target %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  if (ec) {
    std::fprintf(stderr, "fuzz-replay: cannot read %s\n", argv[2]);
    return 2;
  }
  for (const auto& input : inputs) {
    auto bytes = read_bytes(input);
    std::fprintf(stderr, "%s: %s (%zu bytes)\n", argv[1], input.filename().c_str(), bytes.size());
    target->run(bytes.data(), bytes.size());
  }
  std::fprintf(stderr, "%s: %zu inputs replayed\n", argv[1], inputs.size());
  return 0;
}
