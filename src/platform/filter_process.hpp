// A program run as a filter: bytes on its standard input, its standard output read back,
// within a deadline. Started without a shell and with no descriptor of ours but the two pipes
// (and standard error), safely from any thread.
#pragma once
#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

struct FilterRun {
  std::string output;
  int status = 0;                // as waitpid gives it
  bool timed_out = false;        // killed at the deadline
  bool output_too_long = false;  // killed once its output went beyond the bound
};

// Written and read at once, so that neither side waits on a full pipe.
std::expected<FilterRun, std::string> run_filter(const std::vector<std::string>& arguments, std::string_view input,
                                                 std::chrono::milliseconds deadline, std::size_t max_output);

}  // namespace orvelle
