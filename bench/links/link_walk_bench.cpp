// The walk of a link target beneath a root, on the longest targets it accepts (one byte
// short of the system's path limit), against the kernel's own walk (openat2 with
// RESOLVE_BENEATH) of the same link; and the refusal of a 1 MB target.
//   link-walk-bench [ROUNDS]   (default 15; each figure is the best round)
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/beneath.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kDepth = 1000;  // real folders "d/d/.../d"
constexpr int kHops = 40;     // the most links one resolution goes through

template <class Run>
double best_seconds(int rounds, Run run) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto started = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return best;
}

std::string repeat(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

void fail(const char* what) {
  std::fprintf(stderr, "link-walk-bench: %s\n", what);
  std::exit(1);
}

// The kernel resolving `name` (a link at the root) beneath the root; the time of the walk that
// got through. A rename anywhere on the machine during a walk with ".." makes the kernel give
// up (EAGAIN), so a busy machine takes a few tries.
double kernel_walk(int root, const std::string& name) {
  open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
  for (int attempt = 0; attempt < 10000; ++attempt) {
    auto started = std::chrono::steady_clock::now();
    long fd = ::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (fd >= 0) {
      ::close(static_cast<int>(fd));
      return seconds;
    }
    if (errno != EAGAIN) break;
  }
  std::perror(name.c_str());
  fail("the kernel refused a walk the bench expects it to make");
  return 0;
}

double best_kernel_seconds(int rounds, int root, const std::string& name) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) best = std::min(best, kernel_walk(root, name));
  return best;
}

void report(const char* shape, std::size_t bytes, double ours, double kernel) {
  std::printf("%-44s %7zu B  %9.3f ms  kernel %8.3f ms  ratio %6.1f\n", shape, bytes, ours * 1e3, kernel * 1e3,
              ours / kernel);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string pattern = (fs::temp_directory_path() / "orvelle-link-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  fs::path root = pattern;
  fs::create_directories(root / repeat("d/", kDepth));
  int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

  // Every target is padded to the longest accepted length with empty components, which vanish.
  auto padded = [](std::string down, const std::string& up) {
    return down + std::string(PATH_MAX - 1 - down.size() - up.size(), '/') + up;
  };
  // Down a thousand real folders and most of the way back up: every step is on disk.
  std::string down_up = padded(repeat("d/", kDepth), repeat("../", (PATH_MAX - 2 - 2 * kDepth) / 3) + "d");
  // Nothing on disk: only the text is walked.
  std::string absent = repeat("a/", PATH_MAX / 2 - 1) + "a";
  // Forty links in a row, each as long as allowed, each down and back up again.
  const int hop_depth = (PATH_MAX - 1 - 3) / 5;
  std::size_t chained = 0;
  std::string first_hop;
  for (int i = 1; i <= kHops; ++i) {
    std::string next = i == kHops ? "d" : "h" + std::to_string(i + 1);
    std::string target = padded(repeat("d/", hop_depth), repeat("../", hop_depth) + next);
    chained += target.size();
    if (i == 1) first_hop = target;
    fs::create_symlink(target, root / ("h" + std::to_string(i)));
  }
  fs::create_symlink(down_up, root / "down-up");
  if (down_up.size() != PATH_MAX - 1 || absent.size() != PATH_MAX - 1) fail("a target is not of the longest length");

  // One link more than the system follows: both walks refuse it.
  fs::create_symlink("h1", root / "h0");
  open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
  if (::syscall(SYS_openat2, root_fd, "h0", &how, sizeof how) >= 0 || errno != ELOOP)
    fail("the kernel followed more links than the bench expects");
  if (orvelle::link_destination_beneath(root, "h0", "h1")) fail("a link past the limit was followed");

  std::printf("best of %d rounds; targets of %d bytes at most are accepted\n", rounds, PATH_MAX - 1);
  // Each walk resolves the very link the kernel resolves: the link itself counts as a hop.
  auto walk = [&](const std::string& name, const std::string& target) {
    if (!orvelle::link_destination_beneath(root, name, target)) fail("a target inside was refused");
  };
  report("down 1000 real folders and back up", down_up.size(), best_seconds(rounds, [&] { walk("down-up", down_up); }),
         best_kernel_seconds(rounds, root_fd, "down-up"));
  report("40 links in a row, each down and back up", chained, best_seconds(rounds, [&] { walk("h1", first_hop); }),
         best_kernel_seconds(rounds, root_fd, "h1"));
  std::printf("%-44s %7zu B  %9.3f ms\n", "2048 components, none on disk", absent.size(),
              best_seconds(rounds, [&] { walk("l", absent); }) * 1e3);
  std::string huge(std::size_t{1} << 20, 'a');
  for (std::size_t i = 1; i < huge.size(); i += 2) huge[i] = '/';
  double refused = best_seconds(rounds, [&] {
    if (orvelle::link_destination_beneath(root, "l", huge)) fail("a 1 MB target was accepted");
  });
  std::printf("%-44s %7zu B  %9.3f ms  (refused)\n", "a 1 MB target", huge.size(), refused * 1e3);

  ::close(root_fd);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
