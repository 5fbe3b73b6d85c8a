/*
 * Forks children that do file work and report over a pipe, which the parent reads to its end; the
 * child has to close its write end, or die, before the parent goes on. The two writer helpers
 * share start_writing, which leaves a temporary beside the target and never renames it. The mount
 * helper runs a callback in its child, and the FIFO helper uses a thread instead of a process.
 */
#include "kit/file_faults.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <stdexcept>

#include "platform/atomic_file.hpp"

namespace orvelle::testkit {
namespace {

// The leading control byte sets this answer apart from ordinary text that the callback may return.
constexpr std::string_view kNoMounts = "\x01no mounts";

void write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take fewer bytes than offered, so the remainder is offered again.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_to_end(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool write_proc_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// A private mount namespace: as root directly, otherwise inside a user namespace of our own.
bool private_mounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before unsharing: inside the new user namespace the ids show as the overflow id until
    // the maps are written.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without privilege, the kernel accepts a gid_map only after setgroups is denied.
    write_proc_file("/proc/self/setgroups", "deny");
    // Maps one id: uid 1000 gives "0 1000 1", root inside being the caller outside, which is what
    // allows the mounts.
    if (!write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Without this, mounts made here could propagate back to the parent namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a writer's child: its temporary made and written, its path told through `channel`,
// which is then closed; the temporary stays open, as a writer at work holds it.
void start_writing(const std::filesystem::path& target, const std::string& bytes, int channel) {
  auto temporary = create_temporary_sibling(target);
  if (temporary) {
    (void)write_all(temporary->fd, bytes);
    write_fully(channel, temporary->path.native());
  }
  ::close(channel);
}

}  // namespace

std::filesystem::path killed_writer_temporary(const std::filesystem::path& target, const std::string& bytes) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    start_writing(target, bytes, channel[1]);
    ::raise(SIGKILL);
  }
  ::close(channel[1]);
  // End of file comes only when no write end is open, hence the parent's own close just before.
  std::string path = read_to_end(channel[0]);
  ::close(channel[0]);
  wait_for(child);
  if (path.empty()) throw std::runtime_error("the writer made no temporary");
  return path;
}

LiveWriter::LiveWriter(const std::filesystem::path& target, const std::string& bytes) {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(out[0]);
    ::close(in[1]);
    start_writing(target, bytes, out[1]);
    char ignored;
    // Blocks while the parent holds the other end. The read gives 0 once no write end is left, so
    // the child can also end when the parent dies without running the destructor.
    while (::read(in[0], &ignored, 1) != 0) {
    }
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(in[0]);
  temporary_ = read_to_end(out[0]);
  ::close(out[0]);
  // Kept open until the end: the writer waits on it.
  stay_ = in[1];
  if (temporary_.empty()) throw std::runtime_error("the writer made no temporary");
}

LiveWriter::~LiveWriter() {
  ::kill(pid_, SIGKILL);
  wait_for(pid_);
  ::close(stay_);
}

std::optional<std::string> on_read_only_mount(const std::filesystem::path& folder,
                                              const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(channel[0]);
    const char* place = folder.c_str();
    // Binding the folder onto itself makes it a mount point, which the second call can then turn
    // read-only; what lies outside it keeps its flags.
    bool mounted = private_mounts() && ::mount(place, place, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
                   ::mount(nullptr, place, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    write_fully(channel[1], mounted ? work() : std::string(kNoMounts));
    ::close(channel[1]);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer = read_to_end(channel[0]);
  ::close(channel[0]);
  wait_for(child);
  if (answer == kNoMounts) return std::nullopt;
  return answer;
}

bool waited_on_fifo(const std::filesystem::path& fifo, const std::function<void()>& work,
                    std::chrono::seconds patience) {
  auto done = std::async(std::launch::async, work);
  bool waited = done.wait_for(patience) != std::future_status::ready;
  while (waited && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // With O_NONBLOCK the open fails while no reader holds the FIFO, so the loop tries again every
    // 50 ms; opening and closing gives a waiting reader its end of file.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  // Rethrows here whatever the work threw in its thread.
  done.get();
  return waited;
}

}  // namespace orvelle::testkit
