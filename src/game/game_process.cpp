/*
 * Starts the Java process, copies its output and collects its end. start_game prepares the
 * folders, a fresh log file and two pipes, spawns the child, then leaves one detached thread per
 * pipe. The threads and the returned StartedGame share one GameOutput, which lives until its last
 * holder lets go. The caller reaps the process with wait_for_game, then calls wait_for_pumps,
 * which gives the threads a bounded time and closes the file.
 */
#include "game/game_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "core/launcher_log.hpp"
#include "core/text.hpp"

extern char** environ;

namespace orvelle {

// file_lock guards log_fd and keeps the two pumps' lines from mixing in the file; state_lock
// guards the count that pumps_done signals.
struct GameOutput {
  std::mutex file_lock;
  int log_fd = -1;
  std::mutex state_lock;
  std::condition_variable pumps_done;
  int running_pumps = 0;

  // Closes the file when wait_for_pumps has not, for instance when start_game returns early; -1
  // means there is nothing to close.
  ~GameOutput() {
    if (log_fd >= 0) ::close(log_fd);
  }
};

namespace {

constexpr std::size_t kReadBuffer = 8192;

CommandError start_failure(int error) {
  return fail_with_string_detail(kGameStartFailed,
                                 std::string(kGameStartDetail) + io_error_text(std::error_code(error, std::system_category())));
}

CommandError start_failure(const std::error_code& error) {
  return fail_with_string_detail(kGameStartFailed, std::string(kGameStartDetail) + io_error_text(error));
}

// A write may take fewer bytes than offered: of 100 bytes with 60 written, the last 40 go round
// again.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a lost line in the file; the launcher log still has it
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void emit_line(GameOutput& output, std::string_view raw) {
  std::string line = sanitize_log_line(utf8_lossy(raw));
  {
    std::lock_guard lock(output.file_lock);
    // Closed once the game's end was handled: a late line never reaches the next launch's file.
    if (output.log_fd >= 0) write_all(output.log_fd, line + '\n');
  }
  // Runs after file_lock is released, so a slow launcher log does not hold up the other pump's
  // file write.
  push_game_line(line);
}

// The stream ends once every copy of the pipe's write end is closed. A process started by the game
// can hold one after the game itself is gone, so the end may come late.
void pump_game_output(int fd, std::shared_ptr<GameOutput> output) {
  std::array<char, kReadBuffer> buffer;
  std::string pending;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    // With "ab\ncd" pending, "ab\n" is emitted, start becomes 3 and the erase keeps "cd" for the
    // next read. A character split between two reads is therefore whole again before it is
    // decoded.
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      emit_line(*output, std::string_view(pending).substr(start, end + 1 - start));
    pending.erase(0, start);
  }
  // A last line without a line feed would otherwise be lost.
  if (!pending.empty()) emit_line(*output, pending);
  ::close(fd);
  // Counted down after the last line is emitted, so zero means that both streams were fully handed
  // over.
  std::lock_guard lock(output->state_lock);
  --output->running_pumps;
  output->pumps_done.notify_all();
}

// Ties both spawn objects to the scope, so that a failed spawn frees them too.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

Result<StartedGame> start_game(const std::filesystem::path& game_folder, const std::filesystem::path& java,
                               const std::vector<std::string>& arguments) {
  std::error_code error;
  std::filesystem::create_directories(game_folder / "logs", error);
  if (!error) std::filesystem::create_directories(game_folder / "instance" / "quickPlay", error);
  if (error) return std::unexpected(start_failure(error));

  auto output = std::make_shared<GameOutput>();
  // A new file, never the old one truncated: a process left by an earlier game may still hold it.
  auto log_path = game_folder / "logs" / "launcher.log";
  // A missing file is fine, as on a first launch; any other failure stops the start.
  if (::unlink(log_path.c_str()) != 0 && errno != ENOENT) return std::unexpected(start_failure(errno));
  // O_EXCL makes the open fail if something reappeared at this path since the unlink, rather than
  // write into it.
  output->log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (output->log_fd < 0) return std::unexpected(start_failure(errno));

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(start_failure(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // The two closes may overwrite errno.
    int saved = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(start_failure(saved));
  }

  // The program path is absolute so that the change of folder cannot redirect it.
  std::string program = std::filesystem::absolute(java, error).string();
  if (error) program = java.string();
  std::string working_folder = (game_folder / "instance").string();
  // argv only borrows pointers into program and owned, so neither may change before posix_spawn
  // returns. The copy exists because argv needs writable char pointers.
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> owned(arguments);
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  // The child performs these in the order added: the pipe ends must be duplicated onto 1 and 2
  // before everything from 3 up is closed. The duplicates lose the close-on-exec flag and so
  // survive into Java.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err_pipe[1], 2);
  // Whatever else the launcher has open (sockets, the log file, other pipes) stays here.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawn_file_actions_addchdir_np(&setup.actions, working_folder.c_str());
  sigset_t signals;
  sigemptyset(&signals);
  // A blocked or ignored signal would stay so in the new program. The mask is copied into the
  // attributes while the set is empty, which lets the same variable be refilled for the defaults.
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // The error is returned, not left in errno. The parent then drops its write ends: while it held
  // them, the pumps would never see the end of their streams.
  int spawned = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(start_failure(spawned));
  }

  // Set before either thread exists, so a pump that ends at once counts down from 2.
  output->running_pumps = 2;
  std::thread(pump_game_output, out_pipe[0], output).detach();
  std::thread(pump_game_output, err_pipe[0], output).detach();
  return StartedGame{pid, std::move(output)};
}

GameEnd wait_for_game(pid_t pid) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Without a status the end counts as a crash with no code, like a death by signal below.
  if (waited < 0) return GameEnd{std::nullopt, true};
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    return GameEnd{code, code != 0};
  }
  return GameEnd{std::nullopt, true};
}

void wait_for_pumps(const StartedGame& game, std::chrono::milliseconds limit) {
  if (!game.output) return;
  {
    std::unique_lock lock(game.output->state_lock);
    // If the limit passes first, the file is closed all the same; a pump still running then finds
    // -1 under file_lock and writes to the launcher log alone.
    game.output->pumps_done.wait_for(lock, limit, [&] { return game.output->running_pumps == 0; });
  }
  std::lock_guard lock(game.output->file_lock);
  if (game.output->log_fd >= 0) ::close(game.output->log_fd);
  game.output->log_fd = -1;
}

std::string game_end_line(const GameEnd& end) {
  if (end.exit_code && *end.exit_code == 0) return "Minecraft s'est fermé normalement.";
  if (end.exit_code) return "Minecraft s'est arrêté anormalement (code " + std::to_string(*end.exit_code) + ").";
  return "Minecraft s'est arrêté anormalement.";
}

}  // namespace orvelle
