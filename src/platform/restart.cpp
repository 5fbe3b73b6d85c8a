/*
 * One process-wide target is filled at start and read back when the process is to be replaced.
 */
#include "platform/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvelle {
namespace {

RestartTarget& stored() {
  static RestartTarget target;
  return target;
}

}  // namespace

void remember_restart_target(int argc, char** argv) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link falls back to argv[0], or to an empty path when there are no arguments.
  stored().executable = ec ? std::filesystem::path(argc > 0 ? argv[0] : "") : self;
  stored().arguments.assign(argv, argv + argc);
}

const RestartTarget& restart_target() { return stored(); }

std::string exec_restart(const RestartTarget& target) {
  std::vector<char*> argv;
  for (const auto& a : target.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  ::execv(target.executable.c_str(), argv.data());
  // Reached only when execv failed, since on success it does not return.
  return "redémarrage impossible (" + target.executable.string() + ") : " + std::strerror(errno);
}

std::string restart_application() { return exec_restart(stored()); }

}  // namespace orvelle
