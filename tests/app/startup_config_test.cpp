/*
 * Checks how the launcher settles its configuration at start, from the environment, a .env file
 * found in the start folder or above it, and the values fixed at build time. Some tests run the
 * real program in a folder of their own and read its error output; others call the parsing and
 * loading functions directly. The program runs use addresses that are refused on purpose: the
 * start stops early, and the refused address named in the message reveals which source won. Tests
 * that change the current folder or the test settings of the process put them back for those that
 * follow.
 */
#include "app/startup_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/dotenv.hpp"
#include "core/build_settings.hpp"
#include "kit/process.hpp"
#include "kit/stderr_capture.hpp"
#include "kit/temp_dir.hpp"

using namespace orvelle;
using orvelle::testkit::run_program;
using orvelle::testkit::TempDir;
using orvelle::testkit::write_file;

namespace {

const std::string kMissingClientId =
    "[config] MICROSOFT_CLIENT_ID n'est pas défini. En développement, copiez .env.example vers .env à la racine du "
    "projet et renseignez-y l'identifiant ; pour un launcher installé, définissez MICROSOFT_CLIENT_ID au moment de la "
    "compilation. Voir le README.\n";

// The value is quoted as it was given, including its capitals and final slash, but without
// surrounding spaces.
std::string https_refusal(const std::string& value) {
  return "[config] ORVELLE_API_URL doit être en https:// (« " + value +
         " ») : le jeton Minecraft ne doit jamais circuler en clair.\n";
}

// The real binary, in a folder of its own, with only the given variables.
testkit::ProgramRun start_orvelle(const std::map<std::string, std::string>& vars, const std::filesystem::path& cwd) {
  std::map<std::string, std::string> env = vars;
  env["PATH"] = "/usr/bin:/bin";
  return run_program(ORVELLE_EXE, {}, env, cwd);
}

// A .env counts only where no other account can write: not under the system's temporary
// folder, whose sticky world-writable mode lets any account make a folder there. The build
// tree is the player's.
TempDir player_folder() { return TempDir(std::filesystem::path(ORVELLE_EXE).parent_path()); }

// The reason comes from untrusted_dotenv, so the same text is checked from the function and from
// the program.
std::string skipped(const std::filesystem::path& file, const std::string& why) {
  return "[config] .env ignoré (« " + file.string() + " ») : " + why + "\n";
}

}  // namespace

TEST(StartupConfig, StopsWithTheExactMessage) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {"no client id", {{"ORVELLE_API_URL", "https://api.example.org"}}, kMissingClientId},
      {"blank client id", {{"MICROSOFT_CLIENT_ID", " \t "}, {"ORVELLE_API_URL", "https://api.example.org"}},
       kMissingClientId},
      {"blank client id and bad address", {{"MICROSOFT_CLIENT_ID", ""}, {"ORVELLE_API_URL", "ftp://x"}},
       kMissingClientId},
      {"http address", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "http://api.example.org/"}},
       https_refusal("http://api.example.org/")},
      {"no address", {{"MICROSOFT_CLIENT_ID", "abc"}}, https_refusal("http://localhost:8787")},
      {"blank address", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "   "}},
       https_refusal("http://localhost:8787")},
      {"host and port only", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "localhost:8787"}},
       "[config] ORVELLE_API_URL : schéma « localhost » non supporté.\n"},
      {"other scheme", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", " ftp://files.example.org "}},
       "[config] ORVELLE_API_URL : schéma « ftp » non supporté.\n"},
      {"bare word", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "orvelle"}},
       "[config] ORVELLE_API_URL invalide : « orvelle ».\n"},
      {"https without a host", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "https://"}},
       "[config] ORVELLE_API_URL invalide : « https:// ».\n"},
      {"http in capitals", {{"MICROSOFT_CLIENT_ID", "abc"}, {"ORVELLE_API_URL", "HTTP://api.example.org"}},
       https_refusal("HTTP://api.example.org")},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    auto run = start_orvelle(c.env, cwd.path());
    // Each precise reason is followed by the same general line, and the comparison leaves no room
    // for other output.
    EXPECT_EQ(run.err, c.err + "configuration Microsoft manquante\n") << c.name;
    EXPECT_NE(run.exit_status, 0) << c.name;
  }
}

TEST(StartupConfig, DotenvInAParentFolderAppliesUnderTheEnvironment) {
  // The start folder is two levels below the .env, with a folder of that name in between, so the
  // search has to go past it.
  TempDir root = player_folder();
  auto cwd = root.path() / "a" / "b";
  std::filesystem::create_directories(cwd);
  // A folder named .env is skipped on the way up.
  std::filesystem::create_directories(root.path() / "a" / ".env");
  write_file(root.path() / ".env",
             "# configuration\nMICROSOFT_CLIENT_ID=from-dotenv\n\nORVELLE_API_URL=ftp://from-dotenv\n");

  // The complaint about ftp shows that the address came from the file, and the lack of one about
  // the client id shows that this was read too.
  auto run = start_orvelle({}, cwd);
  EXPECT_EQ(run.err, "[config] ORVELLE_API_URL : schéma « ftp » non supporté.\nconfiguration Microsoft manquante\n");

  // The environment replaces the address alone; the client id still comes from the file, or its
  // own message would have come first.
  run = start_orvelle({{"ORVELLE_API_URL", "http://from-env"}}, cwd);
  EXPECT_EQ(run.err, https_refusal("http://from-env") + "configuration Microsoft manquante\n");
}

TEST(StartupConfig, MalformedDotenvLineStopsReadingSilently) {
  // What comes before the line stays applied.
  for (std::string bad : {"this line is not an assignment", "NAME=caf\xe9"}) {
    TempDir root = player_folder();
    write_file(root.path() / ".env",
               "MICROSOFT_CLIENT_ID=abc\nORVELLE_API_URL=http://first\n" + bad + "\nORVELLE_API_URL=https://second\n");
    auto run = start_orvelle({}, root.path());
    EXPECT_EQ(run.err, https_refusal("http://first") + "configuration Microsoft manquante\n") << bad;
  }
}

// Planted above the start folder by another account, a .env would send the token elsewhere
// (ORVELLE_API_URL) and run code in the game (JAVA_TOOL_OPTIONS): it is skipped, saying why.
TEST(StartupConfig, DotenvOthersCanWriteIsSkipped) {
  // If this file were read, the start would stop on the ftp scheme instead of on the default
  // address.
  const std::string planted = "MICROSOFT_CLIENT_ID=planted\nORVELLE_API_URL=ftp://planted\nJAVA_TOOL_OPTIONS=-Dplanted\n";
  // An owner of 0 means the player here, not root; the chown calls below make the switch.
  // folder_at_fault selects the path named in the reason: the folder when it is to blame,
  // otherwise the file.
  struct Case {
    const char* name;
    mode_t shared_mode;
    mode_t file_mode;
    uid_t shared_owner;
    uid_t file_owner;
    bool folder_at_fault;
    std::string why;
  } cases[] = {
      {"sticky world-writable folder above", 01777, 0644, 0, 0, true, "d'autres comptes peuvent modifier « {} »."},
      {"world-writable folder above", 0777, 0644, 0, 0, true, "d'autres comptes peuvent modifier « {} »."},
      {"group-writable folder above", 0775, 0644, 0, 0, true, "d'autres comptes peuvent modifier « {} »."},
      {"group-writable file", 0755, 0664, 0, 0, false, "d'autres comptes peuvent modifier « {} »."},
      {"folder of another account", 0755, 0644, 4242, 0, true, "« {} » appartient à un autre compte."},
      {"file of another account", 0755, 0644, 0, 4242, false, "« {} » appartient à un autre compte."},
  };
  // The effective user is the one whose ownership is accepted, both here and in the program
  // started below.
  const uid_t player = ::geteuid();
  for (const auto& c : cases) {
    TempDir root = player_folder();
    auto shared = root.path() / "shared";
    auto cwd = shared / "launcher";
    std::filesystem::create_directories(cwd);
    write_file(shared / ".env", planted);
    // Modes are set explicitly because those given at creation depend on the umask, which could
    // remove the very write bits under test.
    ASSERT_EQ(::chmod(shared.c_str(), c.shared_mode), 0);
    ASSERT_EQ(::chmod((shared / ".env").c_str(), c.file_mode), 0);
    // A group of -1 leaves the group unchanged. Giving a file to account 4242 takes a privilege
    // that ordinary Linux accounts lack, so without it the rows with another owner stop at this
    // assertion.
    ASSERT_EQ(::chown(shared.c_str(), c.shared_owner == 0 ? player : c.shared_owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown((shared / ".env").c_str(), c.file_owner == 0 ? player : c.file_owner, static_cast<gid_t>(-1)), 0);
    std::string why = c.why;
    // Only the first "{}" is replaced, and every row has one; find would otherwise return npos and
    // replace would throw.
    why.replace(why.find("{}"), 2, (c.folder_at_fault ? shared : shared / ".env").string());

    EXPECT_EQ(untrusted_dotenv(shared / ".env", player), why) << c.name;
    // The client id is given so that the start goes on to the address. With the .env skipped, no
    // address is set and the default one is refused, right after the line that explains the skip.
    auto run = start_orvelle({{"MICROSOFT_CLIENT_ID", "abc"}}, cwd);
    EXPECT_EQ(run.err, skipped(shared / ".env", why) + https_refusal("http://localhost:8787") +
                           "configuration Microsoft manquante\n")
        << c.name;
  }

  // Root's files and the player's own, closed to others, are trusted all the way up.
  TempDir root = player_folder();
  write_file(root.path() / ".env", planted);
  // nullopt means there is no reason to skip the file; any other answer is the text shown to the
  // player.
  EXPECT_EQ(untrusted_dotenv(root.path() / ".env", ::geteuid()), std::nullopt);
}

// Only the launcher's keys are read; the process environment, which the game and the
// browser inherit, stays as it was.
TEST(StartupConfig, DotenvKeepsItsValuesOutOfTheEnvironment) {
  TempDir root = player_folder();
  // The client id comes twice to show which value is kept, and two foreign keys stand among the
  // known ones to show that they do not end the reading.
  write_file(root.path() / ".env",
             "JAVA_TOOL_OPTIONS=-Dplanted\nMICROSOFT_CLIENT_ID=from-dotenv\nBROWSER=planted\n"
             "ORVELLE_API_URL=https://from-dotenv\nMICROSOFT_CLIENT_ID=second\nORVELLE_TEST_SITE_URL=https://site\n");
  auto cwd = std::filesystem::current_path();
  // load_dotenv searches from the current folder, which the whole process shares. It is restored
  // before the first expectation, so a failed comparison does not leave later tests in a folder
  // about to be deleted.
  std::filesystem::current_path(root.path());
  testkit::StderrCapture err;
  DotenvValues values = load_dotenv();
  std::string said = err.text();
  std::filesystem::current_path(cwd);

  // The first client id wins over "second", and the two foreign keys are absent.
  DotenvValues expected = {{"MICROSOFT_CLIENT_ID", "from-dotenv"}, {"ORVELLE_API_URL", "https://from-dotenv"}};
  expected["ORVELLE_TEST_SITE_URL"] = "https://site";  // this build has the test hooks
  EXPECT_EQ(values, expected);
  // Ignored keys are listed in file order. The test address is read, yet it is neither listed as
  // ignored nor named among the keys that are read.
  EXPECT_EQ(said, "[config] .env (« " + (root.path() / ".env").string() +
                      " ») : JAVA_TOOL_OPTIONS, BROWSER ignoré(s) ; seules MICROSOFT_CLIENT_ID, "
                      "MICROSOFT_REDIRECT_PORT et ORVELLE_API_URL y sont lues.\n");
  // This also requires that the test process be started without these variables, since load_dotenv
  // would not remove them.
  for (const char* name : {"JAVA_TOOL_OPTIONS", "BROWSER", "MICROSOFT_CLIENT_ID", "ORVELLE_API_URL", "ORVELLE_TEST_SITE_URL"})
    EXPECT_EQ(std::getenv(name), nullptr) << name;

  // The test keys reach the settings they override all the same.
  settings_of_build::set_test_values_from_file(values);
  EXPECT_EQ(settings_of_build::site_url(), "https://site");
  settings_of_build::set_test_values_from_file({});
  EXPECT_NE(settings_of_build::site_url(), "https://site");
}

TEST(StartupConfig, BuildsTheConfiguration) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    BuiltValues built;
    std::string client_id;
    std::string api;
    std::uint16_t port;
  } cases[] = {
      {"built values", {}, {"built-id", "https://built.example.org"}, "built-id", "https://built.example.org", 8901},
      {"environment wins", {{"MICROSOFT_CLIENT_ID", " env-id "}, {"ORVELLE_API_URL", " https://api.example.org/v1/// "}},
       {"built-id", "https://built.example.org"}, "env-id", "https://api.example.org/v1", 8901},
      {"capital scheme kept as written", {{"ORVELLE_API_URL", "HTTPS://Api.Example.org/"}}, {"id", {}}, "id",
       "HTTPS://Api.Example.org", 8901},
  };
  for (const auto& c : cases) {
    // The lookup reads the row's map instead of the real environment. It returns nullopt for an
    // unset name, which differs from a blank value: only the first lets the built-in one apply.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto config = build_auth_config(env, c.built);
    // An assertion, because the lines below dereference the result and must not run on an error.
    ASSERT_TRUE(config) << c.name << ": " << config.error();
    EXPECT_EQ(config->client_id, c.client_id) << c.name;
    EXPECT_EQ(config->api_base_url, c.api) << c.name;
    EXPECT_EQ(config->redirect_port, c.port) << c.name;
  }
}

// Digits with at most one plus sign are accepted, leading zeros included, up to 65535. Anything
// else gives 8901, without an error. Unlike the other settings, the port is not trimmed, so "
// 8080" is turned down; 65536 does not wrap round to 0, and 0 itself is a valid answer.
TEST(StartupConfig, RedirectPort) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  } cases[] = {
      {"8080", 8080}, {"+8080", 8080}, {"0", 0}, {"65535", 65535}, {"0008080", 8080},
      {" 8080", 8901}, {"8080 ", 8901}, {"-1", 8901}, {"80a", 8901}, {"65536", 8901},
      {"", 8901}, {"+", 8901}, {"++1", 8901}, {std::nullopt, 8901},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_redirect_port(c.value), c.port) << c.value.value_or("<unset>");
}

TEST(StartupConfig, DotenvParsing) {
  // In C, the file holds a backslash and an n, which double quotes turn into a line feed; the #
  // inside them is kept. Outside quotes, a # after a space starts a comment. F has no equals sign
  // and ends the reading, so G is not returned.
  auto pairs = parse_dotenv(
      "A=1\n"
      "  export B = two words  \n"
      "# comment\n"
      "C=\"quoted # not a comment\\nnext\"\n"
      "D='single'  # comment\n"
      "E=value # comment\n"
      "F\n"
      "G=never\n");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A", "1"}, {"B", "two words"}, {"C", "quoted # not a comment\nnext"}, {"D", "single"}, {"E", "value"}};
  EXPECT_EQ(pairs, expected);
  // A line that is not UTF-8, even a comment, ends the reading there.
  for (std::string bad : {"# caf\xe9", "H=caf\xe9", "\xff"})
    EXPECT_EQ(parse_dotenv("A=1\n" + bad + "\nB=2\n"), (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}))
        << bad;
}

// Copied to .env as the message above and the README say, the example keeps scripts/run's
// demo and overrides nothing a build fixed: it assigns no variable, not even a blank one (a
// blank value counts as missing and does not fall back to the built-in one). Each one it
// explains is there, commented, to be filled in.
TEST(StartupConfig, TheExampleEnvironmentFileAssignsNothing) {
  // The path starts from this source file as the compiler saw it, so the test needs the source
  // tree to be still in place when it runs.
  std::string example = testkit::read_file(std::filesystem::path(__FILE__).parent_path() / "../../.env.example");
  EXPECT_EQ(parse_dotenv(example), (std::vector<std::pair<std::string, std::string>>{})) << example;
  // The search starts with a line feed, so the commented name must open a line; a mention within a
  // sentence does not count.
  for (const char* name : {"MICROSOFT_CLIENT_ID", "ORVELLE_API_URL", "MICROSOFT_REDIRECT_PORT"})
    EXPECT_NE(example.find(std::string("\n# ") + name + "="), std::string::npos) << name;
}
