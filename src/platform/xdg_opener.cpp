#include "platform/xdg_opener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

namespace orvelle {
namespace {

// What is kept of xdg-open's standard error: its reason is its last line.
constexpr std::size_t kKeptBytes = 4096;

std::string system_error(int error) { return "xdg-open: " + std::string(std::strerror(error)); }

std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  auto start = text.find_last_of('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// Empty when xdg-open succeeded.
std::string failure_of(int status, std::string_view said) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string failure = WIFEXITED(status) ? "xdg-open a échoué (code " + std::to_string(WEXITSTATUS(status)) + ")"
                                          : "xdg-open interrompu (signal " + std::to_string(WTERMSIG(status)) + ")";
  if (auto line = last_line(said); !line.empty()) failure += " : " + line;
  return failure;
}

// Reads what is in the pipe now into the kept tail, passing it on to our standard error as
// before; false once the pipe is closed on every side.
bool drain(int pipe, std::string& kept) {
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(pipe, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
    kept.append(buffer, static_cast<std::size_t>(got));
    if (kept.size() > kKeptBytes) kept.erase(0, kept.size() - kKeptBytes);
  }
}

// Runs on a thread of its own until xdg-open ended and nothing holds its standard error any
// more (a browser it started may): the pipe is read all along, so no writer ever blocks on it.
void watch(pid_t pid, int pidfd, int pipe, std::shared_ptr<std::promise<std::string>> ended, LateFailure late) {
  std::string kept;
  bool open_pipe = true, running = true;
  while (open_pipe || running) {
    // A closed pipe keeps reporting POLLHUP: what is done with is left out (-1).
    pollfd fds[2] = {{open_pipe ? pipe : -1, POLLIN, 0}, {running ? pidfd : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (open_pipe && fds[0].revents != 0) open_pipe = drain(pipe, kept);
    if (running && fds[1].revents != 0) {
      // Whatever it wrote before it ended is in the pipe already.
      if (open_pipe) open_pipe = drain(pipe, kept);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::string failure = failure_of(status, kept);
      if (!failure.empty()) late.report(failure);
      ended->set_value(std::move(failure));
      running = false;
    }
  }
  ::close(pipe);
  ::close(pidfd);
  if (running) {  // poll itself failed: still reap the child
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ended->set_value(failure_of(status, kept));
  }
}

}  // namespace

std::expected<LateFailure, std::string> XdgOpener::open(const std::string& target) {
  // xdg-open has no "--": a leading dash would be read as one of its options.
  if (target.starts_with('-')) return std::unexpected("xdg-open: cible refusée « " + target + " »");
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
  ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (error != 0) {
    ::close(pipe[0]);
    return std::unexpected(system_error(error));
  }
  // Through syscall: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {  // a kernel older than 5.3: the child is reaped, its outcome unknown
    error = errno;
    ::close(pipe[0]);
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return std::unexpected(system_error(error));
  }
  LateFailure late;
  auto ended = std::make_shared<std::promise<std::string>>();
  auto outcome = ended->get_future();
  std::thread(watch, pid, pidfd, pipe[0], ended, late).detach();
  if (outcome.wait_for(exit_wait_) == std::future_status::timeout) return late;
  if (auto failure = outcome.get(); !failure.empty()) return std::unexpected(failure);
  return late;
}

}  // namespace orvelle
