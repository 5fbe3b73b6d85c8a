/*
 * Starts a program with one pipe into its standard input and one out of its standard output, then
 * feeds and drains both from a single poll loop until the output ends, the deadline passes or the
 * output outgrows its bound. The pipe ends close themselves on return, and SIGPIPE stays blocked
 * in the calling thread during the run. The child's exit status is handed back unjudged: the error
 * text covers only failures to create the pipes, start the program or poll.
 */
#include "platform/filter_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace orvelle {
namespace {

// Sole owner of a descriptor; -1 means none, so reset can be called again at no cost. The poll
// loop also reads -1 as "this end is finished".
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::unexpected<std::string> failed(const char* what, int error) {
  return std::unexpected(std::string(what) + ": " + std::strerror(error));
}

// Writing into a pipe whose reader has ended raises SIGPIPE: held back in this thread and
// dropped, so that only the write fails.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~PipeSignalHeld() {
    // A zero timeout takes a pending SIGPIPE without waiting. This must come before the old mask
    // is restored, or the signal would be delivered at that moment and, by default, end the
    // process.
    timespec none{};
    while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_{}, before_{};
};

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& arguments, int input, int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  // Actions run in the order added: the pipe ends are already on 0 and 1 when everything from 3 up
  // is closed.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Signals as a new program expects them, whatever this thread blocks or ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The first argument is used as a path as it stands, with no search through PATH.
  int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return failed("posix_spawn", error);
  return pid;
}

}  // namespace

std::expected<FilterRun, std::string> run_filter(const std::vector<std::string>& arguments, std::string_view input,
                                                 std::chrono::milliseconds deadline, std::size_t max_output) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return failed("pipe2", errno);
  Descriptor child_input(to_child[0]), writer(to_child[1]);
  if (pipe2(from_child, O_CLOEXEC) != 0) return failed("pipe2", errno);
  Descriptor reader(from_child[0]), child_output(from_child[1]);
  PipeSignalHeld held;
  auto pid = spawn(arguments, child_input.get(), child_output.get());
  if (!pid) return std::unexpected(pid.error());
  // With our copy of the child's output end still open, the reader would never see the end of the
  // output.
  child_input.reset();
  child_output.reset();
  // Poll promises room for some bytes, not for the whole input: a blocking write of a large input
  // would stall here while the child waits for its output to be read.
  fcntl(writer.get(), F_SETFL, O_NONBLOCK);
  fcntl(reader.get(), F_SETFL, O_NONBLOCK);

  FilterRun run;
  auto end = std::chrono::steady_clock::now() + deadline;
  // Closing the pipe is how the child learns that its input has ended.
  if (input.empty()) writer.reset();
  while (reader.get() >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd watched[2] = {{reader.get(), POLLIN, 0}, {writer.get(), POLLOUT, 0}};
    int ready = poll(watched, writer.get() >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return failed("poll", errno);
    // After a timeout or an interrupting signal, the time left is worked out afresh at the top.
    if (ready <= 0) continue;
    if (writer.get() >= 0 && watched[1].revents != 0) {
      ssize_t written = write(writer.get(), input.data(), input.size());
      if (written > 0) input.remove_prefix(static_cast<std::size_t>(written));
      // Input the child no longer reads is no error of ours: its answer says what happened.
      if (input.empty() || (written < 0 && errno != EAGAIN && errno != EINTR)) writer.reset();
    }
    if (watched[0].revents != 0) {
      char buffer[65536];
      ssize_t got = read(reader.get(), buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) reader.reset();
      if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
      // Checked after appending, so the output kept can pass the bound by up to one read: with a
      // bound of 100000, two full reads leave 131072 bytes.
      if (run.output.size() > max_output) {
        run.output_too_long = true;
        break;
      }
    }
  }
  // The child has not been waited for yet, so its pid cannot have been reused.
  if (run.timed_out || run.output_too_long) kill(*pid, SIGKILL);
  while (waitpid(*pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

}  // namespace orvelle
