// The recovery of the last game's output at start (get_game_logs on an empty launcher log) and
// the crash search, over a logs/launcher.log of the given size made of ordinary game lines
// with a crash at its end. Each runs in a child process of its own, so that its peak memory is
// its own: the figures are the time and the peak resident memory of that child.
//   log-tail-bench [MEBIBYTES]   (default 400)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "core/launcher_log.hpp"
#include "core/log_commands.hpp"
#include "modpack/crash_culprits.hpp"

namespace fs = std::filesystem;

namespace {

void write_log(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::string line;
  for (std::size_t written = 0, n = 0; written < bytes; written += line.size(), ++n) {
    line = "[12:34:56] [Render thread/INFO]: Loaded chunk section " + std::to_string(n) +
           " of the overworld in 3 ms, nothing to report\n";
    out << line;
  }
  out << "java.lang.RuntimeException: Mixin apply failed sodium.mixins.json\n"
      << "Caused by: org.spongepowered.asm.mixin.throwables.MixinApplyError\n";
}

// Runs `work` in a child; prints its name, time and peak resident memory.
void measure(const char* name, const std::function<std::size_t()>& work) {
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    auto started = std::chrono::steady_clock::now();
    std::size_t result = work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-28s %10.3f %12.1f %10zu\n", name, seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, result);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "log-tail-bench: %s failed\n", name);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
  fs::path root = fs::temp_directory_path() / ("log-tail-bench-" + std::to_string(::getpid()));
  fs::path game = root / "data" / "game";
  write_log(game / "logs" / "launcher.log", mebibytes << 20);
  orvelle::AppFolders folders{root / "config", root / "data"};
  std::printf("%zu MiB of game output\n%-28s %10s %12s %10s\n", mebibytes, "", "seconds", "peak MiB", "records");
  measure("get_game_logs", [&] { return orvelle::get_game_logs(folders).size(); });
  measure("crash search", [&] {
    return orvelle::find_crash_culprits_in_file(game / "instance" / "mods-staff", game / "logs" / "launcher.log").size();
  });
  fs::remove_all(root);
  return 0;
}
