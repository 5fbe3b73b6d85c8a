/*
 * Spawns the fake-world binary found beside the running executable, then polls for its port file
 * up to 600 times, 50 ms apart, so about 30 seconds. The child writes that file after its CA, so
 * once a port is read, ca.pem is there too.
 */
#include "kit/fake_world_program.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

#include "kit/temp_dir.hpp"

extern char** environ;

namespace orvelle::testkit {

FakeWorldProgram::FakeWorldProgram(const std::filesystem::path& folder) : ca_file_(folder / "ca.pem") {
  std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake-world").string();
  std::string port_file = (folder / "port").string();
  std::vector<std::string> args = {program, "--port-file", port_file, "--ca-file", ca_file_.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = 0;
    return;
  }
  std::string port;
  for (int i = 0; i < 600 && port.empty(); ++i) {
    port = read_file(port_file);
    if (port.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  port_ = port.substr(0, port.find('\n'));
}

FakeWorldProgram::~FakeWorldProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int FakeWorldProgram::stop() {
  int status = -1;
  // Clearing the pid once the child is reaped keeps the destructor from signalling a number the
  // system may have given to another process.
  if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = 0;
  return status;
}

}  // namespace orvelle::testkit
