// The modpack's configuration files among the player's own.
#include <gtest/gtest.h>

#include "core/launcher_log.hpp"
#include "install/modpack_files.hpp"
#include "kit/file_faults.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

namespace orvelle {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

// Both files start with modes that a new file would not get under the common umask 022, which
// gives 0644. A rewrite that made a fresh file without copying the old mode would therefore show
// up here.
TEST(ModpackConfigFiles, ALinkStaysALinkAndTheModeIsKept) {
  TempDir dir;
  fs::path config = dir.path() / "instance/config";
  fs::path shared = dir.path() / "partagé/sodium.json";
  write_file(shared, "ancien");
  fs::permissions(shared, fs::perms(0640));
  write_file(config / "own.json", "ancien");
  fs::permissions(config / "own.json", fs::perms(0604));
  // The target is relative to the folder holding the link, so the two ".." climb from
  // instance/config back to the temporary folder. The link must stay while the text behind it
  // changes.
  fs::create_symlink("../../partagé/sodium.json", config / "sodium.json");
  ASSERT_TRUE(write_config_files(dir.path(), {{"sodium.json", "nouveau", true}, {"own.json", "nouveau", true}}));
  EXPECT_TRUE(fs::is_symlink(config / "sodium.json"));
  EXPECT_EQ(read_file(shared), "nouveau");
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms(0640));
  EXPECT_EQ(read_file(config / "own.json"), "nouveau");
  EXPECT_EQ(fs::status(config / "own.json").permissions(), fs::perms(0604));
  // Listing both folders whole also proves that no temporary or backup file stays behind, next to
  // the link or next to its target.
  EXPECT_EQ(folder_names(shared.parent_path()), std::vector<std::string>{"sodium.json"});
  EXPECT_EQ(folder_names(config), (std::vector<std::string>{"own.json", "sodium.json"}));
}

TEST(ModpackConfigFiles, AReadOnlyFileIsLeftAsItIsAndTheWriteFails) {
  TempDir dir;
  fs::path config = dir.path() / "instance/config";
  write_file(config / "forced.json", "du joueur");
  // Only the file is read-only; its folder keeps its mode. Replacing the file by a rename could
  // still succeed there, so the checks below cover text, mode and folder contents as well as the
  // returned error.
  fs::permissions(config / "forced.json", fs::perms(0444));
  StderrCapture output;
  auto written = write_config_files(dir.path(), {{"forced.json", "du modpack", true}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, kConfigWriteFailed);
  // The log names the file, so the player knows which one to make writable again.
  EXPECT_NE(output.text().find((config / "forced.json").string()), std::string::npos) << output.text();
  EXPECT_EQ(read_file(config / "forced.json"), "du joueur");
  EXPECT_EQ(fs::status(config / "forced.json").permissions(), fs::perms(0444));
  EXPECT_EQ(folder_names(config), std::vector<std::string>{"forced.json"});
}

TEST(ModpackConfigFiles, AReadOnlyVolumeIsNamedAsSuchWithAdviceThatCanWork) {
  // No file of a volume mounted read-only can be made writable: the log says what it is, and
  // the way out it gives (another game folder) works.
  TempDir dir;
  fs::path game = dir.path() / "jeu";
  write_file(game / "instance/config/forced.json", "du joueur");
  // The player's file has to exist before the mount turns read-only. The lambda returns its
  // findings as one string, which is compared outside.
  auto log = on_read_only_mount(game, [&] {
    clear_log_buffer();
    auto written = write_config_files(game, {{"forced.json", "du modpack", true}});
    // An unexpected success puts "écrit" on the first line, so the comparison below fails and
    // shows why.
    std::string lines = written ? "écrit" : written.error().message;
    for (const auto& entry : log_buffer_snapshot()) lines += "\n" + entry.text;
    return lines;
  });
  if (!log) GTEST_SKIP() << "no private mounts here";
  std::string cause = std::make_error_code(std::errc::read_only_file_system).message();
  // The comparison is on the whole text, so one log entry is allowed after the error message; a
  // second would add a line and fail. The cause comes from the standard library's own wording, and
  // 30 is Linux's number for a read-only file system.
  EXPECT_EQ(*log, std::string(kConfigWriteFailed) + "\nErreur : " + cause + " (os error 30) : " +
                      (game / "instance/config/forced.json").string() + " ; " + std::string(kReadOnlyVolumeAdvice));
  EXPECT_EQ(read_file(game / "instance/config/forced.json"), "du joueur");
  fs::path chosen = dir.path() / "autre dossier";
  // Nothing creates this folder beforehand, so the call has to make instance/config itself.
  ASSERT_TRUE(write_config_files(chosen, {{"forced.json", "du modpack", true}}));
  EXPECT_EQ(read_file(chosen / "instance/config/forced.json"), "du modpack");
}

}  // namespace
}  // namespace orvelle
