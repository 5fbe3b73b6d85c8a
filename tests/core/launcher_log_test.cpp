#include "core/launcher_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json_record.hpp"
#include "core/text.hpp"
#include "kit/recorders.hpp"

using namespace orvelle;
using orvelle::testkit::RecordingEventSink;

namespace {

const std::string kMask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // ••••
const std::string kCut = " \xE2\x80\xA6";                                     // " …"
const std::string kE = "\xC3\xA9";                                             // é, two bytes

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The log is process-wide; each test starts from an empty list with no sink. Secrets only
// ever grow, so every test registers texts of its own.
class LauncherLog : public ::testing::Test {
 protected:
  void SetUp() override {
    set_log_event_sink(nullptr);
    clear_log_buffer();
  }
  void TearDown() override { set_log_event_sink(nullptr); }
};

}  // namespace

TEST_F(LauncherLog, RemovesTrailingLineBreaksInAnyOrder) {
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"CR LF twice", "line\r\n\r\n", "line"},
      {"LF CR", "line\n\r", "line"},
      {"many mixed", "line\n\n\r\r\n\r", "line"},
      {"inner breaks kept", "a\r\nb\nc\r\n", "a\r\nb\nc"},
      {"leading breaks kept", "\n\ra", "\n\ra"},
      {"trailing blanks kept", "a \t\n", "a \t"},
      {"only breaks", "\r\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_log_line(c.text), c.expected) << c.name;
}

TEST_F(LauncherLog, MasksSecretsOfSixteenBytesOrMore) {
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.token";  // 26 bytes
  const std::string sixteen = "0123456789abcdef";
  const std::string fifteen = "fedcba987654321";
  const std::string eight_n = repeat("\xC3\xB1", 8);  // ñ × 8: 8 characters, 16 bytes
  register_log_secret(token);
  register_log_secret(sixteen);
  register_log_secret(fifteen);
  register_log_secret(eight_n);
  register_log_secret(token);  // again: harmless
  // Masked in registration order: the earlier secret inside this one wins.
  register_log_secret("prefix-0123456789abcdef-tail-ok");
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"twice in a line", "a " + token + " b " + token, "a " + kMask + " b " + kMask},
      {"exactly 16 bytes", "[" + sixteen + "]", "[" + kMask + "]"},
      {"15 bytes never masked", "x" + fifteen + "x", "x" + fifteen + "x"},
      {"16 bytes of 8 characters", "<" + eight_n + ">", "<" + kMask + ">"},
      {"adjacent occurrences", sixteen + sixteen, kMask + kMask},
      {"registered later, masked after the earlier ones", "prefix-0123456789abcdef-tail-ok",
       "prefix-" + kMask + "-tail-ok"},
      {"masked before the trailing breaks go", token + "\r\n", kMask},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_log_line(c.text), c.expected) << c.name;
}

TEST_F(LauncherLog, CutsAfterTwoThousandCharacters) {
  const std::string secret = "SECRET-abcdefghijk";  // 18 bytes
  register_log_secret(secret);
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"2001 ASCII characters", std::string(2001, 'a'), std::string(2000, 'a') + kCut},
      {"2000 ASCII characters left whole", std::string(2000, 'a'), std::string(2000, 'a')},
      {"2000 and trailing breaks", std::string(2000, 'a') + "\r\n", std::string(2000, 'a')},
      {"2001 two-byte characters", repeat(kE, 2001), repeat(kE, 2000) + kCut},
      {"2000 two-byte characters left whole", repeat(kE, 2000), repeat(kE, 2000)},
      {"four-byte character at the edge", std::string(1999, 'a') + "\xF0\x9F\x98\x80" + "b",
       std::string(1999, 'a') + "\xF0\x9F\x98\x80" + kCut},
      {"a mask counts as four characters", secret + std::string(1996, 'a'), kMask + std::string(1996, 'a')},
      {"a mask and 1997 more", secret + std::string(1997, 'a'), kMask + std::string(1996, 'a') + kCut},
      {"a secret across the edge is masked, not cut", std::string(1995, 'a') + secret,
       std::string(1995, 'a') + kMask},
  };
  for (const auto& c : cases) {
    std::string cleaned = sanitize_log_line(c.text);
    EXPECT_EQ(cleaned, c.expected) << c.name;
    EXPECT_LE(utf8_length(cleaned), 2002u) << c.name;
  }
}

TEST_F(LauncherLog, StoredTextIsAlwaysValidUtf8) {
  // Details such as file paths may carry bytes that are not UTF-8; a record must still
  // be text, cut on a character boundary.
  struct Case {
    const char* name;
    std::string text, expected;
  } cases[] = {
      {"invalid byte", "Erreur : /home/\xFF/jeu", "Erreur : /home/\xEF\xBF\xBD/jeu"},
      {"long line of stray continuation bytes", std::string(1000, '\x80') + repeat(kE, 1001),
       repeat("\xEF\xBF\xBD", 1000) + repeat(kE, 1000) + kCut},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_log_line(c.text), c.expected) << c.name;
}

TEST_F(LauncherLog, KeepsTheLastFourThousandRecords) {
  for (int i = 0; i <= 4000; ++i) log_line("line " + std::to_string(i));
  auto records = log_buffer_snapshot();
  ASSERT_EQ(records.size(), 4000u);
  EXPECT_EQ(records.front().text, "line 1");
  EXPECT_EQ(records.back().text, "line 4000");
  for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i].text, "line " + std::to_string(i + 1));
}

TEST_F(LauncherLog, RecordsCarrySourceTextAndTime) {
  const auto before = now_millis();
  log_line("launcher line\n");
  push_game_line("game line\r\n");
  const auto after = now_millis();
  auto records = log_buffer_snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source, "launcher");
  EXPECT_EQ(records[0].text, "launcher line");
  EXPECT_EQ(records[1].source, "jeu");
  EXPECT_EQ(records[1].text, "game line");
  for (const auto& r : records) {
    EXPECT_GE(r.at, before);
    EXPECT_LE(r.at, after);
  }
  clear_log_buffer();
  EXPECT_TRUE(log_buffer_snapshot().empty());
}

TEST_F(LauncherLog, EmitsOnlyOnceTheSinkIsAttached) {
  RecordingEventSink sink;
  log_line("before");
  set_log_event_sink(&sink);
  log_line("after\n");
  push_game_line("from the game");

  auto records = log_buffer_snapshot();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].text, "before");

  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_EQ(e.name, "game-log");
  struct Expected {
    const char* source;
    const char* text;
    std::uint64_t at;
  } expected[] = {{"launcher", "after", records[1].at}, {"jeu", "from the game", records[2].at}};
  for (std::size_t i = 0; i < 2; ++i) {
    // Members in this order, "at" a number.
    EXPECT_EQ(write_json_compact(events[i].payload),
              std::string("{\"source\":\"") + expected[i].source + "\",\"text\":\"" + expected[i].text +
                  "\",\"at\":" + std::to_string(expected[i].at) + "}");
  }
}
