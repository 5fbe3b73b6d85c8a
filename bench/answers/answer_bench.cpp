// What reading one community answer costs at worst: for each kind of answer, its bytes filled
// with empty arrays ("[[],[],…]", the costliest shape a byte can take), read as the launcher
// reads it, with and without the bound on its values. Prints the peak memory growth and time.
//   answer-bench
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include "community/community_api.hpp"
#include "kit/peak_memory.hpp"

namespace {

std::string empty_arrays(std::size_t bytes) {
  std::string text = "[";
  while (text.size() + 4 <= bytes) text += "[],";
  return text + "[]]";
}

void measure(const char* name, const orvelle::AnswerBound& bound) {
  const std::string body = empty_arrays(bound.bytes);
  for (bool bounded : {true, false}) {
    orvelle::AnswerBound used = bound;
    if (!bounded) used.values = std::numeric_limits<std::size_t>::max();
    bool accepted = false;
    auto started = std::chrono::steady_clock::now();
    std::size_t peak = orvelle::testkit::peak_memory_growth([&] { accepted = bool(orvelle::parse_generic_api_answer(body, used)); });
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-14s %10zu %12s %9s %10.1f %9.3f\n", name, bound.bytes, bounded ? "bounded" : "unbounded",
                accepted ? "read" : "refused", static_cast<double>(peak) / (1 << 20), seconds);
  }
}

}  // namespace

int main() {
  std::printf("%-14s %10s %12s %9s %10s %9s\n", "answer", "bytes", "values", "result", "peak (MiB)", "time (s)");
  measure("small", orvelle::kSmallAnswer);
  measure("profile", orvelle::kProfileAnswer);
  measure("feed", orvelle::kFeedAnswer);
  measure("article list", orvelle::kArticleListAnswer);
  measure("article", orvelle::kArticleAnswer);
}
