// The fake-world program (built beside the test binaries) run in the background, as
// scripts/run and the end-to-end tests start it.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orvelle::testkit {

class FakeWorldProgram {
 public:
  // Starts it with its port and CA files in `folder` and waits until it listens;
  // running() is false when it could not be started or never wrote its port.
  explicit FakeWorldProgram(const std::filesystem::path& folder);
  ~FakeWorldProgram();  // kills it if still running
  FakeWorldProgram(const FakeWorldProgram&) = delete;
  FakeWorldProgram& operator=(const FakeWorldProgram&) = delete;

  bool running() const { return pid_ > 0 && !port_.empty(); }
  const std::string& port() const { return port_; }
  std::string base_url() const { return "https://127.0.0.1:" + port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Asks it to stop (SIGTERM) and waits: its wait status.
  int stop();

 private:
  pid_t pid_ = 0;
  std::string port_;
  std::filesystem::path ca_file_;
};

}  // namespace orvelle::testkit
