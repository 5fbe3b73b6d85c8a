#include "picture_decoder/test_behaviours.hpp"

#ifdef ORVELLE_TEST_HOOKS
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace orvelle {

#ifdef ORVELLE_TEST_HOOKS
namespace {

// What one attempt gave: "refusé" when the call failed with EACCES.
std::string outcome(int result) {
  if (result >= 0) return "permis";
  return errno == EACCES ? "refusé" : std::strerror(errno);
}

}  // namespace

void act_on_test_input(std::string_view file) {
  constexpr std::string_view prefix = "orvelle-test:";
  if (!file.starts_with(prefix)) return;
  std::string_view act = file.substr(prefix.size());
  if (act == "reach") {
    // Answers as a refusal that says what each attempt gave.
    std::string report = "R open " + outcome(open("/etc/hostname", O_RDONLY)) + ", openat " +
                         outcome(openat(AT_FDCWD, "/tmp", O_RDONLY | O_DIRECTORY)) + ", socket " +
                         outcome(socket(AF_INET, SOCK_STREAM, 0)) + ", unix " + outcome(socket(AF_UNIX, SOCK_STREAM, 0)) + "\n";
    [[maybe_unused]] auto written = write(STDOUT_FILENO, report.data(), report.size());
    _exit(0);
  }
  if (act == "run") execl("/bin/true", "true", nullptr);  // ends the process under the filter
  if (act == "crash") std::abort();
  if (act == "sleep") sleep(3600);
  if (act == "spin")
    for (;;) asm volatile("" ::: "memory");
  if (act == "eat") {
    // A gigabyte at once: beyond the memory limit, so the allocation fails.
    auto* block = static_cast<char*>(std::malloc(std::size_t{1} << 30));
    if (block == nullptr) std::abort();
    std::memset(block, 1, std::size_t{1} << 30);
    _exit(0);
  }
}

namespace {
int status_file = -1;
}

void prepare_peak_report() { status_file = open("/proc/self/status", O_RDONLY | O_CLOEXEC); }

std::string peak_report() {
  char text[4096];
  // Read again from its start: the filter allows lseek and read.
  ssize_t size = status_file < 0 || lseek(status_file, 0, SEEK_SET) != 0 ? -1 : read(status_file, text, sizeof text - 1);
  if (size <= 0) return "";
  std::string_view status(text, static_cast<std::size_t>(size));
  auto at = status.find("VmHWM:");
  if (at == std::string_view::npos) return "";
  return "H " + std::to_string(std::strtol(text + at + 6, nullptr, 10)) + "\n";
}
#else
void act_on_test_input(std::string_view) {}
void prepare_peak_report() {}
std::string peak_report() { return ""; }
#endif

}  // namespace orvelle
