/*
 * Checks what get_game_logs answers when the launcher's log buffer is empty: the end of the
 * previous game's launcher.log, recovered under a heading, with secrets masked and long lines cut.
 * Records already in the buffer take precedence, and the file is then left alone. The buffer and
 * the registered secrets belong to the log module rather than to a test's own objects, so the
 * order of attaching, logging and clearing matters. The later tests compare the reading from the
 * file's end with a reference that takes the whole content, then bound its memory and its reach.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/launcher_log.hpp"
#include "kit/headless_app.hpp"
#include "kit/peak_memory.hpp"
#include "kit/whole_output_reference.hpp"

using namespace orvelle;
namespace testkit = orvelle::testkit;
using orvelle::testkit::HeadlessApp;
using orvelle::testkit::write_file;

namespace {

// Comes as one extra record with the source "launcher", so a full recovery of 500 lines gives 501
// records.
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
    // The secret appears twice to show that every occurrence in a line is masked, and the carriage
    // return must go along with the line feed.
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
  // One record in the buffer is enough for the file to be passed over.
  log_line("avant l'interface");
  auto reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 1u);
  EXPECT_EQ(reply.value[0]["text"], "avant l'interface");
  // Logged before the handle was attached: stored, never announced.
  EXPECT_TRUE(app.events().payloads("game-log").empty());

  // Clearing empties the buffer, so the next call turns to the file and gives the heading plus its
  // one line.
  EXPECT_TRUE(app.call("clear_game_logs").ok);
  reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[1]["text"], "ancienne ligne");
}

TEST(GameLogs, BlankOrMissingFileGivesAnEmptyList) {
  // The null pointer stands for no file at all, as opposed to an empty one.
  for (const char* content : std::initializer_list<const char*>{"", "\n\n  \n\t\n", nullptr}) {
    HeadlessApp app;
    if (content != nullptr) write_file(launcher_log(app), content);
    auto reply = app.call("get_game_logs");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, Json::array());
    // The heading must not be left in the buffer by itself, or later calls would find a record
    // there and answer with it.
    EXPECT_TRUE(log_buffer_snapshot().empty());
  }
}

TEST(GameLogs, InvalidUtf8IsReplaced) {
  HeadlessApp app;
  // The valid two-byte character stays and only the lone 0xff is replaced. The text has no final
  // line feed, and still counts as a line.
  write_file(launcher_log(app), "caf\xc3\xa9 \xff fin");
  auto reply = app.call("get_game_logs");
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[1]["text"], "caf\u00e9 \ufffd fin");
}

// The records recovered from the file's end are those the whole file gave, line for line.
TEST(GameLogs, TheTailReadFromTheEndIsWhatTheWholeFileGave) {
  const std::string other_secret(200, 's');  // 400 of them fill more than a piece read at once
  const std::string inner_secret = "0123456789abcdef";
  const std::string outer_secret = "[" + inner_secret + "]-and-more";  // masked after the inner one
  const std::vector<std::string> secrets{kSecret, other_secret, inner_secret, outer_secret};
  // The inner secret is registered before the outer one that contains it, and the reference
  // receives the same list in the same order. Masking the inner one first breaks up the outer
  // text, so the order changes the result.
  for (const auto& secret : secrets) register_log_secret(secret);
  auto lines = [](std::size_t count, const std::string& ending = "\n") {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) text += "ligne " + std::to_string(i) + ending;
    return text;
  };
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  // 64 KiB, or 65536 bytes. The 400 copies of the 200-byte secret make 80000 bytes, and other rows
  // put a character or a broken sequence across this offset.
  const std::size_t piece = std::size_t{64} << 10;
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"a line feed alone", "\n"},
      {"white space of every kind", " \n\t\r\n\u3000\u00a0\u2028\n\u0085\n"},
      {"text followed by more blank lines than are kept", "texte\n" + repeat("  \n", 600)},
      {"text followed by more empty lines than are kept", "x\n" + repeat("\n", 1000)},
      {"no line feed at the end", "a\nb\nc"},
      {"carriage returns", "a\r\nb\r\r\n\rc\r\n\r\r\r\nd\r"},
      {"a line of carriage returns far longer than a piece", "x" + std::string(3 * piece, '\r') + "\ny\n"},
      {"fewer than 500 lines", lines(20)},
      {"exactly 500 lines", lines(500)},
      {"501 lines", lines(501)},
      {"1200 lines with carriage returns", lines(1200, "\r\n")},
      {"2000 and 2001 characters", std::string(2000, 'a') + "\n" + std::string(2001, 'b') + "\n" + repeat("\xC3\xA9", 2001)},
      {"one line longer than many pieces", std::string(5 * piece + 17, 'z')},
      {"long lines among short ones", lines(300) + std::string(3 * piece, 'q') + "\n" + lines(300)},
      {"a line whose masked secrets span pieces", repeat(other_secret, 400) + "\nfin\n"},
      {"secrets around the cut", std::string(1990, 'a') + kSecret + std::string(100, 'b') + "\n" + repeat(kSecret, 600) +
                                     "\n" + std::string(1999, 'c') + kSecret + "\n"},
      {"one secret inside another", "voir " + outer_secret + " et " + inner_secret + "\n"},
      {"invalid UTF-8", "\xff\n\xe2\x82\n\x80\x80\x80\x80\n\xc0\xaf\n\xed\xa0\x80\nabc\xe2\r\n\xf0\x9f\x98"},
      {"a character split between two pieces", std::string(piece - 1, 'p') + "\xe2\x82\xac" + std::string(10, 'p') + "\n"},
      {"an invalid sequence split between two pieces", std::string(piece - 1, 'p') + "\xe2\x82" + "\n"},
      {"NUL bytes", std::string("a\0b\n\0\n", 6)},
      {"blank lines within reach and text far back", "x" + std::string(2 * piece, ' ') + "\n" + repeat("\t\n", 500)},
  };
  for (const auto& row : rows) {
    HeadlessApp app;
    write_file(launcher_log(app), row.bytes);
    auto reply = app.call("get_game_logs");
    ASSERT_TRUE(reply.ok) << row.name;
    std::vector<std::string> texts;
    for (const auto& record : reply.value) texts.push_back(record["text"]);
    auto expected = testkit::reference_log_tail(row.bytes, secrets);
    // The heading is expected only above recovered lines; a file with nothing but white space
    // gives an empty list.
    if (!expected.empty()) expected.insert(expected.begin(), kHeading);
    EXPECT_EQ(texts, expected) << row.name;
    for (std::size_t i = 1; i < reply.value.size(); ++i) EXPECT_EQ(reply.value[i]["source"], "jeu") << row.name;
  }
}

// The file is read from its end: a game output far larger than what is shown never sits in memory.
TEST(GameLogs, AHugeOutputIsReadFromItsEndInBoundedMemory) {
  HeadlessApp app;
  std::string tail;
  for (int i = 1; i <= 600; ++i) tail += "ligne " + std::to_string(i) + "\n";
  write_file(launcher_log(app), "");
  // Growing the file this way fills it with zero bytes without writing them one by one.
  std::filesystem::resize_file(launcher_log(app), std::size_t{128} << 20);  // one long line of NUL bytes
  // The line feed written first ends the line of NUL bytes; without it "ligne 1" would be part of
  // that line.
  std::ofstream(launcher_log(app), std::ios::binary | std::ios::app) << "\n" << tail;
  Json records;
  auto growth = testkit::peak_memory_growth([&] { records = app.call("get_game_logs").value; });
  // The limit is a quarter of the 128 MiB file, so loading it whole would fail the test.
  EXPECT_LT(growth, std::size_t{32} << 20);
  ASSERT_EQ(records.size(), 501u);
  // Of the 600 lines written last, the 500 kept start at 600 - 500 + 1 = 101.
  EXPECT_EQ(records[1]["text"], "ligne 101");
  EXPECT_EQ(records[500]["text"], "ligne 600");
}

// Only the lines that start within the file's last few MiB are looked for: a sparse output of
// 16 GiB answers at once, and what lies gigabytes back (text, or a line with no end in reach)
// is never read.
TEST(GameLogs, OnlyTheLinesWithinTheLastMebibytesOfAHugeOutputAreRead) {
  struct Row {
    const char* name;
    std::string start;
    std::string end;
    // The first row keeps both final lines because the line feed before "fin 1" is within reach.
    // In the second, the last line starts 16 GiB back, so its visible end is dropped rather than
    // shown as a whole line. The third finds only blank lines, and the text at the start is too
    // far away to count.
    std::vector<std::string> expected;
  } rows[] = {
      {"lines at both ends", "au tout début\n", "\nfin 1\nfin 2\n", {kHeading, "fin 1", "fin 2"}},
      {"no line feed near the end", "au tout début\n", "fin sans début", {}},
      {"blank lines near the end", "au tout début\n", "\n \n\t\n", {}},
  };
  for (const auto& row : rows) {
    HeadlessApp app;
    write_file(launcher_log(app), row.start);
    std::filesystem::resize_file(launcher_log(app), std::uintmax_t{16} << 30);
    std::ofstream(launcher_log(app), std::ios::binary | std::ios::app) << row.end;
    auto reply = app.call("get_game_logs");
    ASSERT_TRUE(reply.ok) << row.name;
    std::vector<std::string> texts;
    for (const auto& record : reply.value) texts.push_back(record["text"]);
    EXPECT_EQ(texts, row.expected) << row.name;
  }
}
