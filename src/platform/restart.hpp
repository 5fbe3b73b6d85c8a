// Restarting the launcher in place (after a self-update): the executable path and the
// arguments are captured at start, before anything could replace the file.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle {

struct RestartTarget {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // argv[0] included
};

// Records /proc/self/exe and the arguments; call once at start.
void remember_restart_target(int argc, char** argv);
const RestartTarget& restart_target();

// Replaces the process with a new start of the target; returns only on failure, with the
// system's error text.
std::string exec_restart(const RestartTarget& target);
std::string restart_application();

}  // namespace orvelle
