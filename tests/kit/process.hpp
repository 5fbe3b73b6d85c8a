// Runs a program to its end with a chosen environment and working folder.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvelle::testkit {

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// The environment is exactly `env` (nothing inherited).
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::filesystem::path& cwd);

}  // namespace orvelle::testkit
