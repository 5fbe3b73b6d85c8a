// How much the resident memory of this process grew at its peak while a piece of work ran:
// what a reader that keeps a whole file in memory shows at once.
#pragma once
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

namespace orvelle::testkit {

// A line "Name:   N kB" of /proc/self/status, in bytes.
inline std::size_t status_bytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
  return 0;
}

inline std::size_t peak_memory_growth(const std::function<void()>& work) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  std::size_t before = status_bytes("VmRSS");
  work();
  std::size_t peak = status_bytes("VmHWM");
  return peak > before ? peak - before : 0;
}

}  // namespace orvelle::testkit
