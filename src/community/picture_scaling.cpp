#include "community/picture_scaling.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <semaphore>
#include <sstream>

#include <fmt/format.h>

#include "core/launcher_log.hpp"
#include "platform/filter_process.hpp"

namespace orvelle {
namespace {

constexpr const char* kDecoderName = "orvelle-picture-decoder";
constexpr const char* kDecodingStopped = "décodage interrompu";
constexpr const char* kStoppedLine = "Image de la communauté refusée : son décodage s'est arrêté ({}).";
constexpr const char* kTimedOut = "délai dépassé";
constexpr const char* kTooLong = "réponse trop longue";
constexpr const char* kUnreadableAnswer = "réponse illisible";

// Each decoding holds up to its memory limit: so few at once bound what pictures cost the
// computer while a feed of them arrives.
constexpr std::ptrdiff_t kDecodingsAtOnce = 3;
// Beyond the decoder's own CPU limit, for a process that waits instead of working: a
// 50-megapixel PNG took 40 s on a machine busy with eight times as much as its cores run.
constexpr std::chrono::milliseconds kDeadline{60'000};
// The largest answer: a picture within the bounds, encoded again.
constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;

std::string decoder_path() {
#ifdef ORVELLE_TEST_HOOKS
  // Test programs are built away from the launcher.
  if (const char* path = std::getenv("ORVELLE_PICTURE_DECODER")) return path;
#endif
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / kDecoderName).string();
}

std::chrono::milliseconds deadline() {
#ifdef ORVELLE_TEST_HOOKS
  if (const char* shorter = std::getenv("ORVELLE_PICTURE_DEADLINE_MS")) return std::chrono::milliseconds(std::atol(shorter));
#endif
  return kDeadline;
}

// Test builds only: the decoding's peak, which the decoder tells first, for the pictures bench.
void record_peak([[maybe_unused]] std::string& output) {
#ifdef ORVELLE_TEST_HOOKS
  if (!output.starts_with("H ")) return;
  auto line_end = output.find('\n');
  std::string line = output.substr(2, line_end - 2);
  output.erase(0, line_end == std::string::npos ? output.size() : line_end + 1);
  if (const char* file = std::getenv("ORVELLE_PICTURE_PEAKS")) {
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    line += "\n";
    [[maybe_unused]] auto written = write(fd, line.data(), line.size());
    close(fd);
  }
#endif
}

// "P <type> <width> <height>\n<bytes>" or "R <reason>\n".
std::optional<ScaledResult> read_answer(const std::string& output) {
  auto line_end = output.find('\n');
  if (line_end == std::string::npos) return std::nullopt;
  std::string_view line(output.data(), line_end);
  if (line.starts_with("R ")) return std::unexpected(std::string(line.substr(2)));
  std::istringstream fields{std::string(line)};
  std::string mark;
  ScaledPicture picture;
  if (!(fields >> mark >> picture.content_type >> picture.width >> picture.height) || mark != "P" ||
      (picture.content_type != "image/jpeg" && picture.content_type != "image/png") || picture.width <= 0 ||
      picture.height <= 0)
    return std::nullopt;
  picture.bytes = output.substr(line_end + 1);
  return picture;
}

std::string how_it_ended(const FilterRun& run) {
  if (run.timed_out) return kTimedOut;
  if (run.output_too_long) return kTooLong;
  if (WIFSIGNALED(run.status)) return "signal " + std::to_string(WTERMSIG(run.status));
  return "statut " + std::to_string(WEXITSTATUS(run.status));
}

ScaledResult stopped(std::string_view how) {
  log_line(fmt::format(kStoppedLine, how));
  return std::unexpected(kDecodingStopped);
}

}  // namespace

ScaledResult scale_picture(std::string_view file, PictureBox box) {
  static std::counting_semaphore<kDecodingsAtOnce> slots(kDecodingsAtOnce);
  slots.acquire();
  auto run = run_filter({decoder_path(), std::to_string(box.width), std::to_string(box.height), std::to_string(file.size())},
                        file, deadline(), kMaxAnswerBytes);
  slots.release();
  if (!run) return stopped(run.error());
  record_peak(run->output);
  bool ended_well = !run->timed_out && !run->output_too_long && WIFEXITED(run->status) && WEXITSTATUS(run->status) == 0;
  auto answer = ended_well ? read_answer(run->output) : std::nullopt;
  if (!answer) return stopped(ended_well ? std::string(kUnreadableAnswer) : how_it_ended(*run));
  return std::move(*answer);
}

}  // namespace orvelle
