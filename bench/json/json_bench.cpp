// The strict JSON reader against nlohmann's own parse on one object of n distinct short
// keys: the shape that a hostile fabric.mod.json, Modrinth answer or modpack envelope can take.
//   json-bench [SIZES...]   (default 10000 30000 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/json_record.hpp"

namespace {

std::string object_of(std::size_t keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys; ++i) {
    if (i != 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i % 10);
  }
  return text + "}";
}

// Best of 15 runs, in seconds (a shared machine makes single runs noisy); `run` returns the member count read.
template <class Run>
double best_seconds(std::size_t expected, Run run) {
  double best = 1e9;
  for (int round = 0; round < 15; ++round) {
    auto started = std::chrono::steady_clock::now();
    std::size_t members = run();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (members != expected) {
      std::fprintf(stderr, "json-bench: read %zu members, expected %zu\n", members, expected);
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10'000, 30'000, 100'000};
  std::printf("%8s %10s %14s %14s %7s\n", "keys", "bytes", "strict (s)", "nlohmann (s)", "ratio");
  for (std::size_t keys : sizes) {
    const std::string text = object_of(keys);
    double strict = best_seconds(keys, [&] { return orvelle::parse_json_strict(text).value().size(); });
    double plain = best_seconds(keys, [&] { return nlohmann::json::parse(text).size(); });
    std::printf("%8zu %10zu %14.4f %14.4f %6.2fx\n", keys, text.size(), strict, plain, strict / plain);
  }
  return 0;
}
