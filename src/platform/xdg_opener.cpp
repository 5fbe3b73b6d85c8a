#include "platform/xdg_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

namespace orvelle {

std::expected<void, std::string> XdgOpener::open(const std::string& target) {
  // xdg-open has no "--": a leading dash would be read as one of its options.
  if (target.starts_with('-')) return std::unexpected("xdg-open: cible refusée « " + target + " »");
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0)
    return std::unexpected("xdg-open: " + std::string(std::strerror(error)));
  // The child is reaped by a thread of its own, which outlives this call when the bound passes.
  auto outcome = std::make_shared<std::promise<std::expected<int, int>>>();
  auto exited = outcome->get_future();
  std::thread([pid, outcome] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return outcome->set_value(std::unexpected(errno));
    }
    outcome->set_value(status);
  }).detach();
  if (exited.wait_for(exit_wait_) == std::future_status::timeout) return {};
  auto waited = exited.get();
  if (!waited) return std::unexpected("xdg-open: " + std::string(std::strerror(waited.error())));
  int status = *waited;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return std::unexpected("xdg-open a échoué (code " + std::to_string(WEXITSTATUS(status)) + ")");
  return std::unexpected("xdg-open interrompu (signal " + std::to_string(WTERMSIG(status)) + ")");
}

}  // namespace orvelle
