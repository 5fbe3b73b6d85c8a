// The resource-pack activation of options.txt on damaged resourcePacks lines of growing length:
// "[," repeated (every entry a bracket to take off the front of the list) and "] " repeated
// behind a listed item (one bracket off its end per round). Linear: the time per kilobyte
// stays flat as the line grows.
//   options-bench [KILOBYTES...]   (default 16 256 4096)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/resource_pack.hpp"

namespace {

std::string repeated(std::string head, std::string_view unit, std::size_t bytes) {
  while (head.size() < bytes) head += unit;
  return head;
}

// Best of 5 runs, in seconds; `expected` is the rewrite the line must give.
double best_seconds(const std::string& text, const std::string& expected) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto started = std::chrono::steady_clock::now();
    std::string rewritten = orvelle::enable_resource_pack_in_options(text);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (rewritten != expected) {
      std::fprintf(stderr, "options-bench: unexpected rewrite of a %zu-byte line\n", text.size());
      std::exit(1);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {16, 256, 4096};
  std::printf("%8s %16s %16s %16s\n", "kB", "\"[,\"... (s)", "\"] \"... (s)", "µs per kB");
  for (std::size_t kilobytes : sizes) {
    std::size_t bytes = kilobytes * 1024;
    double fronts = best_seconds(repeated("resourcePacks:", "[,", bytes), "resourcePacks:[\"file/orvelle.zip\"]\n");
    double backs = best_seconds(repeated("resourcePacks:[\"file/orvelle.zip\",a", "] ", bytes),
                                "resourcePacks:[\"file/orvelle.zip\",a]\n");
    std::printf("%8zu %16.5f %16.5f %16.2f\n", kilobytes, fronts, backs,
                std::max(fronts, backs) * 1e6 / static_cast<double>(kilobytes));
  }
  return 0;
}
