// The pieces of the game's command line that need no installed version.
#include <gtest/gtest.h>

#include "game/command_line.hpp"

using namespace orvelle;

// A name missing from the table gives an empty text, as x${bar}y gives xy, while an opening
// without its closing brace stays as written.
TEST(Placeholders, Substitution) {
  Placeholders table{{"auth_player_name", "Alice"}, {"clientid", ""}, {"version_name", "1.21.1"}};
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"${auth_player_name}", "Alice"},
      {"--username=${auth_player_name}!", "--username=Alice!"},
      {"x${bar}y", "xy"},
      {"${unclosed", "${unclosed"},
      {"a${version_name}${clientid}b${", "a1.21.1b${"},
      {"${}", ""},
      {"$ {auth_player_name}", "$ {auth_player_name}"},
      {"plain", "plain"},
  };
  for (const auto& row : rows) EXPECT_EQ(substitute_placeholders(row.in, table), row.out) << row.in;
}

TEST(JvmArgs, SplitLikeASimpleShell) {
  using Args = std::vector<std::string>;
  struct Row {
    const char* in;
    Args out;
  } rows[] = {
      {"-Dx=\"a b\" -Dy", {"-Dx=a b", "-Dy"}},
      {"\"\"", {""}},
      {"", {}},
      {"   \t\n ", {}},
      {"-XX:+UseG1GC  -Dz=1", {"-XX:+UseG1GC", "-Dz=1"}},
      {"a\u00A0b\u3000c", {"a", "b", "c"}},
      {"\"é è\"x", {"é èx"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  // Quotes group words and aren't kept; a pair of them alone makes one empty argument, where blank
  // input makes none. Non-ASCII spaces split too, and an unclosed quote runs to the end.
  for (const auto& row : rows) EXPECT_EQ(split_jvm_args(row.in), row.out) << row.in;
}

TEST(FinalPass, DropsOptionsLeftWithoutValue) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(drop_empty_options({"--clientId", "", "--xuid", "", "--username", "Alice"}), (Args{"--username", "Alice"}));
  // Only names that start with two dashes go with the empty value after them: --foo and -- are
  // dropped, -x keeps its empty value, and --last stays because nothing follows it.
  EXPECT_EQ(drop_empty_options({"--foo", "", "-x", "", "--", "", "--last"}), (Args{"-x", "", "--last"}));
  EXPECT_EQ(drop_empty_options({"-", ""}), (Args{"-", ""}));

  // The main class's place follows what goes before it; a dropped one gives the next kept.
  struct Row {
    Args in;
    // In the first row Main is at 3; --foo and its empty value leave before it, so it moves to 1.
    std::size_t mark, moved;
  } rows[] = {
      {{"-Xmx1G", "--foo", "", "Main", "--xuid", "", "--a"}, 3, 1},
      {{"-Xmx1G", "Main", "--xuid", ""}, 1, 1},
      {{"--last", "", "--a"}, 1, 0},
      {{"-x", "--y", ""}, 3, 1},
  };
  for (auto& row : rows) {
    std::size_t mark = row.mark;
    auto kept = drop_empty_options(row.in, &mark);
    // The last row's mark is the argument count, one past the end, so the message falls back to
    // the first argument.
    EXPECT_EQ(mark, row.moved) << row.in[row.mark < row.in.size() ? row.mark : 0];
  }
}

TEST(ServerProperties, NamesArePercentEncodedOnTheirBytes) {
  auto properties = server_properties({{"main", "Le Grand Jeu", "10.0.0.5"}, {"b", "é.~_-", "b.example:25565"}});
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0], "-Dorvelle.servers=main=10.0.0.5,b=b.example:25565");
  // The é is encoded as its two UTF-8 bytes, while the marks after it stay as they are.
  EXPECT_EQ(properties[1], "-Dorvelle.servers.names=Le%20Grand%20Jeu,%C3%A9.~_-");
  EXPECT_TRUE(server_properties({}).empty());
}
