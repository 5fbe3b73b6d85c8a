#include <gtest/gtest.h>

#include "core/launcher_log.hpp"
#include "kit/headless_app.hpp"

using namespace orvelle;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::write_file;

namespace {

constexpr const char* kHeading = "Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :";
const std::string kSecret = "eyJ-access-token-0123456789";

std::filesystem::path launcher_log(const HeadlessApp& app) { return app.data_dir() / "game" / "logs" / "launcher.log"; }

}  // namespace

TEST(GameLogs, RecoversTheLastFiveHundredLinesMaskedAndCut) {
  HeadlessApp app;
  app.attach_log();
  register_log_secret(kSecret);
  std::string file;
  for (int i = 1; i <= 1200; ++i) {
    if (i == 1000) file += "token " + kSecret + " again " + kSecret + "\r\n";
    else if (i == 1100) file += std::string(2500, 'x') + "\n";
    else file += "ligne " + std::to_string(i) + "\n";
  }
  file += "   \n";  // the last line, kept as it is
  write_file(launcher_log(app), file);

  auto reply = app.call("get_game_logs");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  const Json& records = reply.value;
  ASSERT_EQ(records.size(), 501u);
  EXPECT_EQ(records[0]["source"], "launcher");
  EXPECT_EQ(records[0]["text"], kHeading);
  EXPECT_EQ(records[1]["text"], "ligne 702");
  EXPECT_EQ(records[499]["text"], "ligne 1200");
  EXPECT_EQ(records[500]["text"], "   ");
  for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i]["source"], "jeu");
  EXPECT_EQ(records[1000 - 701]["text"], "token \u2022\u2022\u2022\u2022 again \u2022\u2022\u2022\u2022");
  EXPECT_EQ(records[1100 - 701]["text"], std::string(2000, 'x') + " \u2026");
  // Key order of each record.
  EXPECT_EQ(records[0].begin().key(), "source");
  EXPECT_TRUE(records[0]["at"].is_number_unsigned());
  // Every record was announced too, in order.
  auto announced = app.events().payloads("game-log");
  ASSERT_EQ(announced.size(), 501u);
  EXPECT_EQ(announced[0], records[0]);
  EXPECT_EQ(announced[500], records[500]);
}

TEST(GameLogs, PresentRecordsAreAnsweredWithoutReadingTheFile) {
  HeadlessApp app;
  write_file(launcher_log(app), "ancienne ligne\n");
  log_line("avant l'interface");
  auto reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 1u);
  EXPECT_EQ(reply.value[0]["text"], "avant l'interface");
  // Logged before the handle was attached: stored, never announced.
  EXPECT_TRUE(app.events().payloads("game-log").empty());

  EXPECT_TRUE(app.call("clear_game_logs").ok);
  reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[1]["text"], "ancienne ligne");
}

TEST(GameLogs, BlankOrMissingFileGivesAnEmptyList) {
  for (const char* content : std::initializer_list<const char*>{"", "\n\n  \n\t\n", nullptr}) {
    HeadlessApp app;
    if (content != nullptr) write_file(launcher_log(app), content);
    auto reply = app.call("get_game_logs");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json::array());
    EXPECT_TRUE(log_buffer_snapshot().empty());
  }
}

TEST(GameLogs, InvalidUtf8IsReplaced) {
  HeadlessApp app;
  write_file(launcher_log(app), "caf\xc3\xa9 \xff fin");
  auto reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[1]["text"], "caf\u00e9 \ufffd fin");
}
